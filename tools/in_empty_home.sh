#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command with HOME at a fresh empty folder (the XDG folders at their defaults below it,
# no settings folder named, no session bus) and fails when anything is left there: the tests,
# benchmarks and demo keep to folders of their own and never touch the user's.
#   tools/in_empty_home.sh WHAT COMMAND...
# Exits with the command's status, or 1 when it left anything (listed on standard error).
set -uo pipefail
what=${1:?in_empty_home.sh wants a name for what it runs}
shift
home=$(mktemp -d "${TMPDIR:-/tmp}/brindlecast-home.XXXXXX") || exit 1
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
  -u BRINDLECAST_SETTINGS HOME="$home" DBUS_SESSION_BUS_ADDRESS=disabled: "$@"
rc=$?
left=$(find "$home" -mindepth 1 2>/dev/null | head -n 20)
if [ -n "$left" ]; then
  echo "== $what left files in the home folder they were given ($home): ==" >&2
  echo "$left" >&2
  exit 1
fi
rmdir "$home"
exit "$rc"
