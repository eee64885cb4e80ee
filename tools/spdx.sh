#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Gives every source file of the repository its licence line,
#   SPDX-License-Identifier: GPL-3.0-or-later
# as a comment of its language on its first line (after a "#!" line): C++ sources and
# headers, CMake files, shell scripts (the entry script and CI's among them), manual
# pages, the editor and check settings (.editorconfig, .clang-format, .clang-tidy) and
# CONTRIBUTING.md. Files that have the line are left as they are, so it may run again at any time.
#   tools/spdx.sh            add the line where it is missing
#   tools/spdx.sh --check    change nothing; list the files without it, exit 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."
line='SPDX-License-Identifier: GPL-3.0-or-later'

check=false
case "${1:-}" in
  --check) check=true ;;
  "") ;;
  *) echo "spdx.sh: unknown option '$1' (--check or nothing)" >&2; exit 2 ;;
esac

# The comment that carries the line in each kind of file; nothing for a file of no kind.
comment_for() {
  case "$1" in
    *.cpp | *.h) echo "// $line" ;;
    *.1) echo ".\\\" $line" ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | run | */run) echo "# $line" ;;
    .editorconfig | .clang-tidy | .clang-format) echo "# $line" ;;
    CONTRIBUTING.md) echo "<!-- $line -->" ;;
  esac
}

# The repository's files: those git tracks, or every file but the build folders where the
# tree is no git checkout.
list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard
  else
    find . -path ./.git -prune -o -path './build*' -prune -o -path ./.demo -prune -o \
      -type f -print | sed 's|^\./||'
  fi
}

missing=0
while IFS= read -r f; do
  [ -f "$f" ] || continue
  comment=$(comment_for "$f")
  [ -n "$comment" ] || continue
  # The line belongs at the top: the first line, or the second after a "#!" line.
  head -n 2 "$f" | grep -qF -- "$line" && continue
  if $check; then
    echo "$f"
    missing=$((missing + 1))
    continue
  fi
  tmp=$(mktemp "$f.XXXXXX")
  if head -n 1 "$f" | grep -q '^#!'; then
    { head -n 1 "$f"; echo "$comment"; tail -n +2 "$f"; } >"$tmp"
  else
    { echo "$comment"; cat "$f"; } >"$tmp"
  fi
  chmod --reference="$f" "$tmp"
  mv "$tmp" "$f"
done < <(list_files)

if $check && [ "$missing" -gt 0 ]; then
  echo "spdx.sh: $missing source file(s) lack '$line'; tools/spdx.sh adds it" >&2
  exit 1
fi
exit 0
