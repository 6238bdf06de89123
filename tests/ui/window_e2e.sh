#!/usr/bin/env bash
# Runs window_e2e.py against the real tessik window: a private Xvfb, a private
# D-Bus session (which starts the accessibility bus itself) and tessik over
# the fixture history in temporary XDG folders. Every process started here is
# stopped by its id.
# usage: window_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # The bus's own children (the accessibility bus) share its process group.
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
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

# A D-Bus session of our own, in its own process group.
setsid dbus-daemon --session --nofork --print-address=4 4>"$work/bus" >/dev/null 2>&1 &
bus_pid=$!
for _ in $(seq 50); do [ -s "$work/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=0

"$bin/tessik-ui-tool" fixture >/dev/null
"$bin/tessik" --discovery none >"$work/tessik.log" 2>&1 &
pids+=($!)

status=0
TESSIK_CLI="$bin/tessik-cli" timeout 120 /usr/bin/python3 "$here/window_e2e.py" || status=$?
if [ $status -ne 0 ]; then
  echo "--- tessik log"; cat "$work/tessik.log"
fi
exit $status
