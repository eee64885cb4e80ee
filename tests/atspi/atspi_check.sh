#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The console read over a private accessibility bus (AT-SPI) as a screen reader reads it:
# the reference daemon, the console connected to it on a virtual X display with its bridge
# on, and atspi_read.py, which reads the log's text and the "Connected" lamp's state.
#   atspi_check.sh BUILD_DIR
# Exits 77 (skipped), saying why, where the bus cannot be had.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?atspi_check.sh wants the build folder}" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }

launcher=""
for f in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$f" ] && launcher=$f && break
done
[ -n "$launcher" ] || skip "no at-spi-bus-launcher (package at-spi2-core)"
command -v dbus-run-session >/dev/null || skip "no dbus-run-session (package dbus-daemon)"
command -v xvfb-run >/dev/null || skip "no xvfb-run (package xvfb)"
# The system's Python, where the package puts pyatspi (another python3 may come first).
python=""
for p in /usr/bin/python3 python3; do
  "$p" -c 'import pyatspi' 2>/dev/null && python=$p && break
done
[ -n "$python" ] || skip "no pyatspi (package python3-pyatspi)"
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so ] ||
  ls "$(qtpaths6 --plugin-dir 2>/dev/null || echo /nonexistent)"/platforms/libqxcb.so \
    >/dev/null 2>&1 || skip "no Qt xcb platform plugin"

if [ "${ATSPI_CHECK_INNER:-}" != 1 ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export HOME=$work XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
  export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache ATSPI_CHECK_WORK=$work
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export ATSPI_CHECK_INNER=1
  exec dbus-run-session -- "$0" "$build"
fi

work=$ATSPI_CHECK_WORK
pids=()
# A negative number stands for a process group: xvfb-run runs the display server and the
# console as children of its own, which a kill of xvfb-run alone would leave running.
cleanup() { for p in "${pids[@]}"; do kill -- "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

"$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 && break
  sleep 0.1
done
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
  >/dev/null 2>&1 || skip "the accessibility bus did not start: $(tail -n 3 "$work/bus.log")"

secret=atspi-admin
"$build/tools/quorrad-sim/quorrad-sim" --port 0 --access "admin=$secret" --players 2 \
  --name "Reader Test" >"$work/sim.log" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*listening on [^ :]*:\([0-9][0-9]*\).*/\1/p' "$work/sim.log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the daemon did not start:"; cat "$work/sim.log"; exit 1; }

settings=$work/settings
mkdir -p "$settings"
set_value() { "$build/tools/brindlecast-settings/brindlecast-settings" --settings "$settings" --key-file set "$@"; }
root='\Software\Velmarch\quorrad-client'
set_value "$root" Version string 0.89
set_value "$root" LastMOD integer 0
set_value "$root\\MOD\\valve" HostName string 127.0.0.1
set_value "$root\\MOD\\valve" PortName string "$port"
set_value "$root\\MOD\\valve" Auth secret "$secret"
set_value "$root\\MOD\\valve" SavePassword boolean true
for c in Border BackGround PixelOn PixelOff; do set_value "$root\\LCD" "$c" integer 0; done

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
  setsid xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/src/app/brindlecast" --settings "$settings" --key-file --no-history \
  --connect-on-start >"$work/console.log" 2>&1 &
pids+=("-$!")

# Connected, the lamp reads checked; the log's text is read whole (the console starts in the
# text mode "no text", so it holds no server text yet).
if "$python" "$here/atspi_read.py" "" 90; then
  exit 0
fi
echo "console log:"; tail -n 20 "$work/console.log"
exit 1
