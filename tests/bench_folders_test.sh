#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The benchmarks that start the console and the command-line client keep to folders of their
# own: in a short run each leaves the empty home folder it was given empty (its figures do
# not count here, only where it wrote).
#   tests/bench_folders_test.sh IN_EMPTY_HOME BENCH_BUILD_DIR
set -u
check=$1
bench=$2
failed=0
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
while read -r name args; do
  err=$("$check" "$name" "$bench/$name" $args 2>&1 >"$out" </dev/null)
  if echo "$err" | grep -q "left files in the home folder"; then
    echo "$err" >&2
    failed=1
  fi
  # It ran for real: at least one figure came out.
  if ! grep -qE '^[a-z]+: [^:]+: [0-9]' "$out"; then
    echo "$name printed no figure:" >&2
    cat "$out" >&2
    echo "$err" >&2
    failed=1
  fi
done <<'RUNS'
cli/brindlecast-bench-cli --lines 20000
history_cpu/brindlecast-bench-history-cpu --runs 64x1 --rounds 1 --seconds 1 --consoles 1
RUNS
[ "$failed" -eq 0 ] && echo "every benchmark kept to its own folders"
exit "$failed"
