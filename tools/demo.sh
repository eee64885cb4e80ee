#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The demo: the reference daemon on a free loopback port with a dozen players, a fresh
# settings folder with a "valve" profile for it, and the console on that folder.
#   tools/demo.sh                    the console on the desktop; the operator chooses Connect
#   tools/demo.sh --screenshot FILE  under Xvfb: connect, grab the window to FILE, quit
#   tools/demo.sh --screenshot-history FILE
#                                    a short session with a history of its own (brindlecast-cli
#                                    says a line, kicks a player, changes the map, runs a
#                                    command), then under Xvfb the console connects, opens
#                                    Options > History... and grabs its Actions tab to FILE
#                                    and its Players tab (the kicked player selected) to FILE with
#                                    "-players" before the extension, and quits
#   --screenshot-servers FILE        under Xvfb: four more daemons (one with its game server
#                                    down, one refusing the stored access string) and two
#                                    profiles that cannot be watched; the console connects,
#                                    opens Options > Servers... and grabs the screen to FILE
#   --alert TEXT                     also watch the log for TEXT (drawn in fuchsia)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BRINDLECAST_BUILD:-$top/build}
sim=$build/tools/quorrad-sim/quorrad-sim
settings_tool=$build/tools/brindlecast-settings/brindlecast-settings
console=$build/src/app/brindlecast
cli=$build/tools/brindlecast-cli/brindlecast-cli

screenshot=""
history_shot=""
servers_shot=""
alerts=()
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot) screenshot=${2:?--screenshot wants a file name}; shift 2 ;;
    --screenshot-history)
      history_shot=${2:?--screenshot-history wants a file name}; shift 2 ;;
    --screenshot-servers)
      servers_shot=${2:?--screenshot-servers wants a file name}; shift 2 ;;
    --alert) alerts+=("${2:?--alert wants a text}"); shift 2 ;;
    *) echo "demo: unknown option '$1'" >&2; exit 2 ;;
  esac
done

for f in "$sim" "$settings_tool" "$console" "$cli"; do
  [ -x "$f" ] || { echo "demo: $f is missing; build first (./run demo builds)" >&2; exit 1; }
done

secret=demo-admin
work=$top/.demo
# The demo's history (commands, audit trail, players) stays with the demo, too; the
# pictures of the history show a session of their own. So do its config and cache folders
# (the toolkit's own settings, font caches), and it asks nothing of the session bus: the
# user's folders and keyring are the user's.
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_STATE_HOME=$work/state
unset BRINDLECAST_SETTINGS
export DBUS_SESSION_BUS_ADDRESS=disabled:
if [ -n "$history_shot" ]; then
  export XDG_DATA_HOME=$work/history-picture
  rm -rf "$XDG_DATA_HOME"
fi
rm -rf "$work/settings"
mkdir -p "$work/settings"
sim_log=$work/quorrad-sim.log

"$sim" --port 0 --access "admin=$secret" --access user=demo-user --players 12 \
  --name "Brindlecast Demo Server" >"$sim_log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT

port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*listening on [^ :]*:\([0-9][0-9]*\).*/\1/p' "$sim_log" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$sim_log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "demo: the daemon did not report its port" >&2; exit 1; }
echo "demo: quorrad-sim listening on 127.0.0.1:$port (access string for admin: $secret)"

# The demo's own settings key stays in its folder: a desktop keyring would be asked (and
# could prompt for a new keyring's password) for a profile that lives only for the demo.
set_value() { "$settings_tool" --settings "$work/settings" --key-file set "$@"; }
root='\Software\Velmarch\quorrad-client'
set_value "$root" Version string 0.89
set_value "$root" LastMOD integer 0
set_value "$root\\MOD\\valve" HostName string 127.0.0.1
set_value "$root\\MOD\\valve" PortName string "$port"
# The access string goes in on standard input, never on a command line that every user of
# the machine can read in the process list.
printf '%s\n' "$secret" | set_value "$root\\MOD\\valve" Auth secret -
set_value "$root\\MOD\\valve" SavePassword boolean true
set_value "$root\\LCD" Border integer 0
set_value "$root\\LCD" BackGround integer 0
set_value "$root\\LCD" PixelOn integer 16776960
set_value "$root\\LCD" PixelOff integer 8421504
n=0
for text in "${alerts[@]}"; do
  n=$((n + 1))
  key=$(printf '%s\\Alerts\\%04d' "$root" "$n")
  set_value "$key" Text string "$text"
  set_value "$key" Color integer 16711935
  set_value "$key" Notify boolean false
done

if [ -n "$history_shot" ]; then
  case "$history_shot" in /*) ;; *) history_shot=$(pwd)/$history_shot ;; esac
  players_shot=${history_shot%.*}-players.${history_shot##*.}
  [ "$players_shot" = "$history_shot" ] && players_shot=$history_shot-players
  rm -f "$history_shot" "$players_shot"
  # The session: what the operator does, recorded in the history as the window records it.
  say() { "$cli" --settings "$work/settings" --profile valve "$@" >/dev/null; }
  say players
  say say "Welcome to the Brindlecast demo server"
  say kick 14
  say exec mp_friendlyfire 0
  say map bounce
  say say "Next map: bounce, have fun"
  # The viewer shows local times with their offset: the pictures are taken in a zone other
  # than UTC unless one is chosen.
  TZ=${TZ:-Europe/Berlin} xvfb-run -a -s "-screen 0 1280x800x24" \
    "$console" --settings "$work/settings" --key-file --screenshot-history "$history_shot"
  [ -s "$history_shot" ] && [ -s "$players_shot" ] ||
    { echo "demo: no pictures of the history were written" >&2; exit 1; }
  echo "demo: pictures of the history written to $history_shot and $players_shot"
  exit 0
fi

if [ -n "$servers_shot" ]; then
  case "$servers_shot" in /*) ;; *) servers_shot=$(pwd)/$servers_shot ;; esac
  rm -f "$servers_shot"
  pids=("$sim_pid")
  trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
  # One more daemon for profile $1 (with the access string $2 stored), started with the
  # rest of the arguments.
  more_server() {
    local mod=$1 auth=$2 log=$work/quorrad-sim-$1.log p=""
    shift 2
    "$sim" --port 0 --access "admin=$secret" "$@" >"$log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
      p=$(sed -n 's/.*listening on [^ :]*:\([0-9][0-9]*\).*/\1/p' "$log" | head -n 1)
      [ -n "$p" ] && break
      sleep 0.1
    done
    [ -n "$p" ] || { echo "demo: the daemon for $mod did not report its port" >&2; exit 1; }
    profile "$mod" "$p" "$auth" true
  }
  profile() {
    set_value "$root\\MOD\\$1" HostName string 127.0.0.1
    set_value "$root\\MOD\\$1" PortName string "$2"
    set_value "$root\\MOD\\$1" Auth secret "$3"
    set_value "$root\\MOD\\$1" SavePassword boolean "$4"
  }
  more_server cstrike "$secret" --players 24 --name "Brindlecast Demo CS" --maps de_dust2,cs_office \
    --seed 11
  more_server tfc "$secret" --players 9 --name "Brindlecast Demo TFC" --maps 2fort,well --seed 12
  more_server dod "$secret" --down --name "Brindlecast Demo DoD" --maps dod_anzio --seed 13
  more_server ricochet "not-the-secret" --name "Brindlecast Demo Ricochet"
  # Nothing listens on port 9: the row says so; a profile that asks for its access string is
  # not watched.
  profile gearbox 9 "$secret" true
  profile opfor "$port" "$secret" false
  xvfb-run -a -s "-screen 0 1280x800x24" \
    "$console" --settings "$work/settings" --key-file --screenshot-servers "$servers_shot"
  [ -s "$servers_shot" ] || { echo "demo: no picture of the Servers window was written" >&2; exit 1; }
  echo "demo: picture of the Servers window written to $servers_shot"
  exit 0
fi

if [ -z "$screenshot" ]; then
  "$console" --settings "$work/settings" --key-file
  exit $?
fi

case "$screenshot" in /*) ;; *) screenshot=$(pwd)/$screenshot ;; esac
rm -f "$screenshot"
xvfb-run -a -s "-screen 0 1024x768x24" \
  "$console" --settings "$work/settings" --key-file --screenshot "$screenshot"
[ -s "$screenshot" ] || { echo "demo: no screenshot was written" >&2; exit 1; }
echo "demo: screenshot written to $screenshot"
