#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The benchmark runner on stand-in programs, each printing one figure: the first misses its
# target (exit code 3), the others meet theirs. Every figure must be printed and the run must
# fail at the end, naming the one that missed; with none missing it succeeds. A folder of a
# like name (the build's generated sources beside each program) is no benchmark.
runner=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
for n in a b c; do
  printf '#!/bin/sh\necho "%s: figure: 1"\n' "$n" > "$dir/brindlecast-bench-$n"
  chmod +x "$dir/brindlecast-bench-$n"
done
echo 'exit 3' >> "$dir/brindlecast-bench-a"
mkdir "$dir/brindlecast-bench-b_autogen"

out=$("$runner" "$dir"/brindlecast-bench-* 2>&1)
rc=$?
echo "$out"
[ "$rc" -ne 0 ] || { echo "FAIL: a missed target ended with exit code 0"; exit 1; }
for n in a b c; do
  echo "$out" | grep -qx "$n: figure: 1" || { echo "FAIL: the figure of $n is missing"; exit 1; }
done
echo "$out" | grep -q 'missed: brindlecast-bench-a (exit code 3) ==$' ||
  { echo "FAIL: the missed benchmark is not named"; exit 1; }

echo "$out" | grep -q '_autogen' && { echo "FAIL: a folder was run as a benchmark"; exit 1; }

"$runner" "$dir/brindlecast-bench-b"* "$dir/brindlecast-bench-c" >/dev/null 2>&1 ||
  { echo "FAIL: benchmarks that met their targets ended non-zero"; exit 1; }
echo "ok"
