#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every C++ file of the repository is laid out as .clang-format says, changing
# nothing; lists the files that are not and exits 1. `clang-format -i FILE` mends one.
# The planted trees of tests/layers are left out: their odd spacing and include order are
# what the layer checks must find as written.
#   tools/check_format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check_format.sh: no clang-format" >&2; exit 2; }

list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h'
  else
    find . -path ./.git -prune -o -path './build*' -prune -o -type f \( -name '*.cpp' -o \
      -name '*.h' \) -print | sed 's|^\./||'
  fi
}

mapfile -t files < <(list_files | grep -vE '^tests/layers/bad_' | while read -r f; do
  [ -f "$f" ] && echo "$f"; done)
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf '%s\n' "${bad[@]}"
  echo "check_format.sh: ${#bad[@]} of ${#files[@]} files are not formatted; clang-format -i mends them" >&2
  exit 1
fi
echo "check_format.sh: ${#files[@]} files formatted"
