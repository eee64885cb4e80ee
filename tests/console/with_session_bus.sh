#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program on a private session bus of its own, which ends with the program. Where
# dbus-run-session is missing, the program runs without one and BRINDLECAST_TEST_BUS_SKIP says
# why, so that its bus tests skip with that reason.
set -u
if ! command -v dbus-run-session >/dev/null 2>&1; then
  BRINDLECAST_TEST_BUS_SKIP="dbus-run-session is not installed" exec "$@"
fi
BRINDLECAST_TEST_SESSION_BUS=own exec dbus-run-session -- "$@"
