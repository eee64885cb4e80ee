#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package with cpack, has lintian check it (no error, no warning), checks
# that its dependencies are Debian package names, unpacks it into a scratch root with
# dpkg -x and runs the program from there.
#   check_deb.sh BUILD_DIR VERSION PROGRAM...
set -euo pipefail
build=$1 version=$2
shift 2
programs=("$@")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The package and cpack's staging stay in the scratch folder, out of the build tree.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack -G DEB" >&2; exit 1; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}

# What Debian's own checker says of it: errors and warnings fail (its notes do not).
if ! said=$(lintian --fail-on error,warning --no-tag-display-limit "$deb" 2>&1); then
  grep -v '^running with root' <<<"$said" >&2
  fail "lintian finds errors or warnings in $(basename "$deb")"
fi

[ "$(dpkg-deb -f "$deb" Package)" = brindlecast ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"

# Depends: every alternative is a package that dpkg knows on this machine (the programs were
# built against them), and the Qt libraries the window needs are among them.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[ -n "$depends" ] || fail "the package depends on nothing"
names=()
IFS=',|' read -ra parts <<<"$depends"
for part in "${parts[@]}"; do
  name=$(sed -E 's/^[[:space:]]*([^[:space:](]+).*/\1/' <<<"$part")
  names+=("$name")
  [[ $name =~ ^[a-z0-9][a-z0-9.+-]+$ ]] || fail "not a Debian package name: '$name'"
  dpkg-query -W -f='${Package}\n' "$name" >/dev/null 2>&1 || fail "unknown package: $name"
done
for needed in libqt6widgets6 libqt6network6 libsqlite3-0; do
  printf '%s\n' "${names[@]}" | grep -qx "$needed" || fail "Depends lacks $needed"
done

root=$scratch/root
dpkg -x "$deb" "$root"
files=(usr/share/applications/org.velmarch.Brindlecast.desktop
  usr/share/metainfo/org.velmarch.Brindlecast.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/org.velmarch.Brindlecast.svg
  usr/share/icons/hicolor/48x48/apps/org.velmarch.Brindlecast.png
  usr/share/icons/hicolor/256x256/apps/org.velmarch.Brindlecast.png
  usr/share/doc/brindlecast/copyright usr/share/doc/brindlecast/changelog.gz)
for p in "${programs[@]}"; do
  files+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz")
done
for f in "${files[@]}"; do
  [ -e "$root/$f" ] || fail "the package lacks $f"
done

# The program resolves every library from the system, none from the build tree.
libs=$(env -u LD_LIBRARY_PATH ldd "$root/usr/bin/brindlecast")
grep -q "not found" <<<"$libs" && fail "unresolved libraries: $(grep 'not found' <<<"$libs")"
grep -qF "$build" <<<"$libs" && fail "a library from the build tree"
readelf -d "$root/usr/bin/brindlecast" | grep -qE 'R(UN)?PATH' && fail "the program keeps an rpath"

# The description names every program the package holds, in lines Debian's tools take.
description=$(dpkg-deb -f "$deb" Description)
for p in "${programs[@]}"; do
  grep -qw -- "$p" <<<"$description" || fail "the description does not name $p"
done
# The changelog's latest entry is this version.
top=$(gzip -dc "$root/usr/share/doc/brindlecast/changelog.gz" | head -n 1)
[[ $top == "brindlecast ($version) "* ]] || fail "the changelog begins '$top'"

out=$(cd "$scratch" && env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen \
  "$root/usr/bin/brindlecast" --version) || fail "brindlecast --version from the package failed"
[ "$out" = "Brindlecast $version" ] || fail "brindlecast --version printed '$out'"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "$(basename "$deb"): dependencies and program checked"
