# Sourced by the end-to-end runs of the real program with its window: makes
# temporary XDG folders, a private Xvfb and a private D-Bus session (in its
# own process group, with whatever the bus starts, such as the accessibility
# bus), and stops every one of them by its id on exit. Afterwards $work is
# the temporary folder, DISPLAY, DBUS_SESSION_BUS_ADDRESS and the XDG folders
# are exported, and the caller adds the processes it starts to session_pids.
session_pids=()
work=$(mktemp -d)
session_cleanup() {
  for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "${session_bus_pid:-}" ]; then kill -- "-$session_bus_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap session_cleanup EXIT

export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

exec 3<> "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x900x24 >/dev/null 2>&1 &
session_pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

setsid dbus-daemon --session --nofork --print-address=4 4>"$work/bus" >/dev/null 2>&1 &
session_bus_pid=$!
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
[ -s "$work/bus" ] || { echo "dbus-daemon did not start"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
