#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program on a private session bus with a keyring daemon of its own, unlocked with
# a test password, in a temporary home; the bus and the daemon end with the program. Where they
# cannot start, the program runs without them and BRINDLECAST_TEST_KEYRING_SKIP says why, so
# that its keyring tests skip with that reason.
set -u

if [ -z "${BRINDLECAST_KEYRING_BUS:-}" ]; then
  if ! command -v dbus-run-session >/dev/null 2>&1; then
    BRINDLECAST_TEST_KEYRING_SKIP="dbus-run-session is not installed" exec "$@"
  fi
  BRINDLECAST_KEYRING_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/brindlecast-keyring.XXXXXX") || exit 1
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
export XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# No unlock prompt may reach a real screen.
unset DISPLAY WAYLAND_DISPLAY
export BRINDLECAST_TEST_SESSION_BUS=own

keyring_pid=""
skip=""
if command -v gnome-keyring-daemon >/dev/null 2>&1; then
  printf '%s' testpw | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$home/keyring.log" 2>&1 &
  keyring_pid=$!
  # Ready once it owns the Secret Service's name on the bus.
  waited=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true'; do
    if ! kill -0 "$keyring_pid" 2>/dev/null; then
      skip="gnome-keyring-daemon ended at its start: $(tail -n 2 "$home/keyring.log" | tr '\n' ' ')"
      keyring_pid=""
      break
    fi
    waited=$((waited + 1))
    if [ "$waited" -gt 600 ]; then
      skip="gnome-keyring-daemon did not answer on the bus within a minute"
      break
    fi
    sleep 0.1
  done
else
  skip="gnome-keyring-daemon is not installed"
fi
[ -n "$skip" ] && export BRINDLECAST_TEST_KEYRING_SKIP="$skip"

"$@"
rc=$?
if [ -n "$keyring_pid" ]; then
  kill "$keyring_pid" 2>/dev/null
  wait "$keyring_pid" 2>/dev/null
fi
rm -rf "$home"
exit "$rc"
