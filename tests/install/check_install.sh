#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix the way a user or a distribution does, and checks
# what arrived: every expected file, the desktop entry and the AppStream metadata through the
# distributions' own validators, that the entry's program and icon are the installed ones,
# the manual pages, and that the installed programs start from the prefix.
#   check_install.sh BUILD_DIR VERSION PROGRAM...
set -euo pipefail
build=$1 version=$2
shift 2
programs=("$@")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

id=org.velmarch.Brindlecast
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
expected=("$desktop" "$metainfo"
  "$prefix/share/icons/hicolor/scalable/apps/$id.svg"
  "$prefix/share/icons/hicolor/48x48/apps/$id.png"
  "$prefix/share/icons/hicolor/256x256/apps/$id.png"
  "$prefix/share/doc/brindlecast/copyright" "$prefix/share/doc/brindlecast/changelog.gz")
for p in "${programs[@]}"; do
  expected+=("$prefix/bin/$p" "$prefix/share/man/man1/$p.1.gz")
done
for f in "${expected[@]}"; do
  [ -s "$f" ] || fail "missing or empty: ${f#"$prefix"/}"
done
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "not executable: bin/$p"
done

# Every file the install reports is there, and nothing lands outside the prefix.
while IFS= read -r line; do
  case "$line" in
    *"Installing: "* | *"Up-to-date: "*) f=${line#*: } ;;
    *) continue ;;
  esac
  case "$f" in "$prefix"/*) ;; *) fail "installed outside the prefix: $f" ;; esac
  [ -e "$f" ] || fail "reported but missing: $f"
done <"$scratch/install.log"

desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli validate $metainfo"

# The entry starts an installed program and names an installed icon; the metadata launches
# the installed entry and shows a screenshot.
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -n "$exec_program" ] && [ -x "$prefix/bin/$exec_program" ] ||
  fail "Exec=$exec_program is not an installed program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -n "$icon" ] && [ -e "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
  fail "Icon=$icon is not an installed icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $id.desktop"
grep -q '<screenshot type="default">' "$metainfo" || fail "the metadata has no screenshot"

# The licence: GPL 3 or later for the program, in the metadata and in Debian's
# machine-readable copyright file; the metadata itself stays under a permissive licence.
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
  fail "the metadata does not name GPL-3.0-or-later"
grep -q '<metadata_license>FSFAP</metadata_license>' "$metainfo" ||
  fail "the metadata's own licence is not FSFAP"
copyright=$prefix/share/doc/brindlecast/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
  grep -q '^License: GPL-3+$' "$copyright" || fail "the copyright file does not give GPL-3+"

# The PNGs are the drawing at their size.
for size in 48 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  got=$(file -b "$png" 2>/dev/null || true)
  case "$got" in
    "PNG image data, $size x $size,"*) ;;
    *) fail "${png#"$prefix"/}: $got" ;;
  esac
done

# Each manual page is compressed the way distributions ship them (gzip -9n: no name, no
# time stamp), formats without a warning and names its program.
for p in "${programs[@]}"; do
  page=$prefix/share/man/man1/$p.1.gz
  [ -f "$page" ] || continue
  gzip -t "$page" 2>/dev/null || fail "$p.1.gz is no gzip file"
  # The header's flags (no file name) and time stamp are all zero.
  [ "$(od -An -tx1 -j3 -N5 "$page" | tr -d ' \n')" = 0000000000 ] ||
    fail "$p.1.gz keeps a name or a time stamp"
  if ! text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man.err"); then
    fail "man $p.1 does not format"
  fi
  [ -s "$scratch/man.err" ] && { cat "$scratch/man.err" >&2; fail "man $p.1 warns"; }
  grep -q "^NAME" <<<"$text" && grep -q "$p" <<<"$text" || fail "man $p.1 lacks its NAME"
done

# Each manual page describes every option that its program's --help lists, --help and
# --version too, and has the sections FILES, ENVIRONMENT and EXIT STATUS.
for p in "${programs[@]}"; do
  page=$prefix/share/man/man1/$p.1.gz
  [ -f "$page" ] || continue
  help=$(env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$prefix/bin/$p" --help 2>&1) || true
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null)
  options=$(grep -oE '(^|[][ ,|])--[a-z][a-z-]*' <<<"$help" | sed -E 's/^[^-]//' | sort -u)
  grep -qx -- --version <<<"$options" || fail "$p --help does not list --version"
  for option in $options; do
    grep -qF -- "$option" <<<"$text" || fail "man $p.1 does not describe $option"
  done
  for section in FILES ENVIRONMENT "EXIT STATUS"; do
    grep -qx "$section" <<<"$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)" ||
      fail "man $p.1 has no $section section"
  done
done

# The installed programs run from the prefix, and every one answers --help and --version
# with exit code 0, its version as the last word.
out=$(env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$prefix/bin/brindlecast" --version) ||
  fail "installed brindlecast --version failed"
[ "$out" = "Brindlecast $version" ] || fail "brindlecast --version printed '$out'"
for p in "${programs[@]}"; do
  run=(env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$prefix/bin/$p")
  "${run[@]}" --help >/dev/null 2>&1 || fail "installed $p --help exits $?"
  out=$("${run[@]}" --version 2>&1) || fail "installed $p --version exits $?"
  [[ $out == *" $version" ]] || fail "$p --version printed '$out'"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "install into $prefix: ${#expected[@]} files checked, validators passed"
