#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark program given, each to its end with all its figures, also after one
# that missed its target; exits non-zero at the end when any missed, naming them.
#   bench/run_all.sh PROGRAM...
set -uo pipefail
missed=()
for b in "$@"; do
  # Only programs: the build puts folders of generated sources beside them, of like names.
  [ -f "$b" ] && [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name =="
  "$b"
  rc=$?
  [ "$rc" -eq 0 ] || missed+=("$name (exit code $rc)")
done
if [ ${#missed[@]} -gt 0 ]; then
  echo "== missed: ${missed[*]} ==" >&2
  exit 1
fi
echo "== every benchmark met its targets =="
