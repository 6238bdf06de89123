#!/usr/bin/env bash
# Runs tray_e2e.py against the real tessik: a private Xvfb, a private D-Bus
# session on which the script is the status-notifier watcher, and tessik over
# the fixture history in temporary XDG folders. Every process started here is
# stopped by its id.
# usage: tray_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "${bus_pid:-}" ]; then kill -- "-$bus_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

exec 3<> "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x900x24 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

setsid dbus-daemon --session --nofork --print-address=4 4>"$work/bus" >/dev/null 2>&1 &
bus_pid=$!
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
[ -s "$work/bus" ] || { echo "dbus-daemon did not start"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
export QT_QPA_PLATFORM=xcb

"$bin/tessik-ui-tool" fixture >/dev/null

status=0
TESSIK="$bin/tessik" TESSIK_CLI="$bin/tessik-cli" TESSIK_LOG="$work/tessik.log" \
  timeout 120 /usr/bin/python3 "$here/tray_e2e.py" || status=$?
if [ $status -ne 0 ]; then
  echo "--- tessik log"; cat "$work/tessik.log" 2>/dev/null || true
fi
exit $status
