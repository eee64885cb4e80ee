#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `./run install` asks for what building the programs needs and no more: its package list
# holds no test, benchmark or check tool (the full list does), and a plain configure, with
# no option given, builds the programs alone with the test and benchmark libraries out of
# reach.
#   check_install_packages.sh SOURCE_DIR
set -euo pipefail
src=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

install_list=$("$src/run" packages install)
all_list=$("$src/run" packages)
for p in libgtest-dev libgmock-dev libbenchmark-dev clang clang-tidy clang-format strace \
  dnsmasq-base xvfb lintian; do
  grep -qx -- "$p" <<<"$install_list" && fail "./run install would install $p"
  grep -qx -- "$p" <<<"$all_list" || fail "./run test would not install $p"
done
for p in cmake ninja-build g++ qt6-base-dev libsqlite3-dev libsodium-dev librsvg2-bin; do
  grep -qx -- "$p" <<<"$install_list" || fail "./run install would not install $p"
done

if cmake -S "$src" -B "$scratch/build" -G Ninja \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$scratch/configure.log" 2>&1; then
  # The programs and the daemon the demo starts are there; no test or benchmark is.
  targets=$(ninja -C "$scratch/build" -t targets all)
  for t in brindlecast quorrad-sim brindlecast-cli brindlecast-settings; do
    grep -q "^$t: " <<<"$targets" || fail "a plain build has no target $t"
  done
  grep -E '^(link_tests|[a-z]+_test_[a-z_]+|brindlecast-bench-[a-z-]+): ' <<<"$targets" &&
    fail "a plain build builds tests or benchmarks"
else
  cat "$scratch/configure.log" >&2
  fail "the programs do not configure without GTest"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "./run install: $(wc -l <<<"$install_list") packages, the programs configure alone"
