#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy with the repository's .clang-tidy over every C++ file of a configured build
# folder (its compile_commands.json), JOBS at a time; any finding fails. Moc's generated
# files are left out. About 16 minutes of processor time: five minutes with six jobs, one
# and a half on 15 cores, eight on two.
#   tools/tidy.sh BUILD_DIR [JOBS]
set -euo pipefail
build=${1:?usage: tools/tidy.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}
cd "$(dirname "$0")/.."
command -v clang-tidy >/dev/null || { echo "tidy.sh: no clang-tidy" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || { echo "tidy.sh: no $build/compile_commands.json" >&2; exit 2; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
start=$SECONDS
# The source files of the compile commands, once each, without the generated ones.
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" | grep -v '_autogen/' |
  sort -u >"$log.files"
count=$(wc -l <"$log.files")
if xargs -a "$log.files" -P "$jobs" -n 4 clang-tidy -p "$build" --quiet >"$log" 2>&1; then
  rc=0
else
  rc=1
fi
rm -f "$log.files"
if [ $rc -ne 0 ]; then
  grep -E 'warning:|error:' "$log" | sort -u
  echo "tidy.sh: findings in $count files (above); $((SECONDS - start)) s" >&2
  exit 1
fi
echo "tidy.sh: $count files clean in $((SECONDS - start)) s"
