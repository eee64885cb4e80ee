#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program on a private session bus of its own, which ends with the program, in a
# temporary home: what the bus starts on its own (a keyring daemon) keeps its files there, not
# in the home of the person who runs the tests. Where dbus-run-session is missing, the program
# runs without one and BRINDLECAST_TEST_BUS_SKIP says why, so that its bus tests skip with
# that reason.
set -u
if ! command -v dbus-run-session >/dev/null 2>&1; then
  BRINDLECAST_TEST_BUS_SKIP="dbus-run-session is not installed" exec "$@"
fi
home=$(mktemp -d "${TMPDIR:-/tmp}/brindlecast-bus.XXXXXX") || exit 1
# Nothing the bus starts (a keyring's prompt) may reach a real screen.
unset DISPLAY WAYLAND_DISPLAY
HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
  XDG_STATE_HOME=$home/state BRINDLECAST_TEST_SESSION_BUS=own dbus-run-session -- "$@"
rc=$?
rm -rf "$home"
exit "$rc"
