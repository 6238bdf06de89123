#!/usr/bin/env bash
# Two devices with real mDNS: two network namespaces joined by a veth pair,
# each with its own host name, system bus, Avahi daemon, X display and
# headless tessik finding the other through Avahi. A text copied on one
# arrives on the other; and after the receiving device's host name changes,
# a device that starts afresh still finds it there.
# Needs root and working `ip netns`; otherwise it says so and skips (exit 77).
# Every process it started is stopped by PID and the namespaces are deleted,
# also on failure.
set -euo pipefail
TESSIK_BIN_DIR=${1:?usage: mdns_two_devices.sh BIN_DIR}
export TESSIK_BIN_DIR
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

skip() { echo "SKIP: real mDNS test: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for network namespaces"
for tool in ip unshare nsenter dbus-daemon dbus-send avahi-daemon Xvfb xclip python3 /usr/bin/python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
probe="tessik-probe-$$"
ip netns add "$probe" 2>/dev/null || skip "ip netns does not work here"
ip netns del "$probe"

e2e_init
ns_a="tessik-a-$$"
ns_b="tessik-b-$$"
e2e_extra_cleanup() {
  local state pid
  for state in "$E2E_TMP/state-a" "$E2E_TMP/state-b"; do
    [ -f "$state/pids" ] || continue
    while read -r pid; do kill -TERM "$pid" 2>/dev/null || true; done <"$state/pids"
    sleep 1
    while read -r pid; do kill -KILL "$pid" 2>/dev/null || true; done <"$state/pids"
  done
  ip netns del "$ns_a" 2>/dev/null || true
  ip netns del "$ns_b" 2>/dev/null || true
}

ip netns add "$ns_a"
ip netns add "$ns_b"
ip link add "ta$$" type veth peer name "tb$$"
ip link set "ta$$" netns "$ns_a"
ip link set "tb$$" netns "$ns_b"
# Documentation addresses, only ever inside these two namespaces.
ip -n "$ns_a" addr add 192.0.2.1/24 dev "ta$$"
ip -n "$ns_b" addr add 192.0.2.2/24 dev "tb$$"
for ns in "$ns_a" "$ns_b"; do
  ip -n "$ns" link set lo up
done
ip -n "$ns_a" link set "ta$$" up
ip -n "$ns_b" link set "tb$$" up

for dev in a b; do
  mkdir -p "$E2E_TMP/$dev/data" "$E2E_TMP/$dev/config" "$E2E_TMP/state-$dev"
  e2e_cli "$dev" sync enable
  e2e_cli "$dev" sync name "Device${dev^^}"
done

start_network() {  # dev namespace
  ip netns exec "$2" unshare --mount --uts bash "$here/mdns_device.sh" "$E2E_TMP/state-$1" \
    "tessik-e2e-$1" &
  E2E_PIDS+=("$!")
}
# Runs a command inside device $1's namespaces (those of its Avahi daemon).
# nsenter and env each exec the next program: one process, one PID.
in_device() {
  local dev=$1; shift
  nsenter -t "$(sed -n 2p "$E2E_TMP/state-$dev/pids")" -m -n -u "$@"
}
# Starts headless tessik on device $1, logging to $2, with the sync options
# that follow (default: find devices through Avahi); TESSIK_PID_<dev> is its PID.
start_tessik() {
  local dev=$1 log=$2; shift 2
  [ $# -gt 0 ] || set -- --discovery avahi
  nsenter -t "$(sed -n 2p "$E2E_TMP/state-$dev/pids")" -m -n -u \
    env XDG_DATA_HOME="$E2E_TMP/$dev/data" XDG_CONFIG_HOME="$E2E_TMP/$dev/config" \
    DISPLAY=":$(cat "$E2E_TMP/state-$dev/display")" \
    "$TESSIK_BIN_DIR/tessik" --headless "$@" >"$log" 2>&1 &
  E2E_PIDS+=("$!")
  printf -v "TESSIK_PID_$dev" '%s' "$!"
  e2e_wait_recording "$log"
}
stop_tessik() {
  local pid_var="TESSIK_PID_$1"
  kill -TERM "${!pid_var}"
  wait "${!pid_var}" || e2e_fail "tessik on $1 did not stop cleanly"
}
dump_logs() {
  for f in "$E2E_TMP"/state-*/*.log; do echo "--- $f"; tail -n 20 "$f"; done >&2
}

start_network a "$ns_a"
start_network b "$ns_b"
for dev in a b; do
  e2e_wait_for 20 test -s "$E2E_TMP/state-$dev/display" || e2e_fail "device $dev did not start"
done
display_a=$(cat "$E2E_TMP/state-a/display")
start_tessik a "$E2E_TMP/state-a/tessik.log"
start_tessik b "$E2E_TMP/state-b/tessik.log"

device_a=$(e2e_cli a sync status | awk -F'\t' '$1 == "device-id" { print $2 }')
copy_on_a() {
  printf '%s' "$1" | DISPLAY=":$display_a" ip netns exec "$ns_a" xclip -selection clipboard &
  E2E_PIDS+=("$!")
}
arrived() { e2e_cli b --json list | python3 -c '
import json,sys
sys.exit(0 if any(c.get("plainText")==sys.argv[1] and c["deviceId"]==sys.argv[2] for c in json.load(sys.stdin)) else 1)' "$1" "$device_a"; }

text="mdns text $RANDOM"
# Give the daemons a moment to announce and find each other first.
sleep 3
copy_on_a "$text"
if ! e2e_wait_for 40 arrived "$text"; then
  dump_logs
  e2e_fail "the text copied on A did not arrive on B over mDNS"
fi
echo "ok: a copy on A arrived on B, found through Avahi"

# B's host takes another name while its service is published (a rename, or a
# machine with the same name that was there first). Its service must follow,
# or devices that look for it from now on resolve it to a name that is gone.
in_device b dbus-send --system --print-reply=literal --dest=org.freedesktop.Avahi / \
  org.freedesktop.Avahi.Server.SetHostName string:tessik-e2e-b2 >/dev/null
e2e_wait_for 20 grep -q "Host name is tessik-e2e-b2.local" "$E2E_TMP/state-b/avahi.log" ||
  e2e_fail "B's Avahi daemon did not take its new host name"
stop_tessik a
start_tessik a "$E2E_TMP/state-a/tessik-2.log"
text="after rename $RANDOM"
sleep 3
copy_on_a "$text"
if ! e2e_wait_for 40 arrived "$text"; then
  dump_logs
  e2e_fail "after B's host name changed, a copy on a freshly started A did not arrive on B"
fi
echo "ok: after B's host name changed, a freshly started A found it again"

# A device whose service cannot be resolved at first (its host's address is
# not known yet, or the answer was lost) is tried again, not forgotten. B now
# listens on a fixed port without advertising; a helper advertises it under a
# host name whose address follows only after A's first resolve has timed out.
stop_tessik b
start_tessik b "$E2E_TMP/state-b/tessik-2.log" --discovery none --sync-port 47001
in_device b /usr/bin/python3 "$here/avahi_publish_late.py" DeviceB _tessik._tcp 47001 \
  late-b.local 192.0.2.2 10 >"$E2E_TMP/state-b/publisher.log" 2>&1 &
E2E_PIDS+=("$!")
e2e_wait_for 10 grep -qs "without an address" "$E2E_TMP/state-b/publisher.log" ||
  e2e_fail "the late publisher did not start"
stop_tessik a
start_tessik a "$E2E_TMP/state-a/tessik-3.log"
e2e_wait_for 20 grep -qs "published late-b.local at" "$E2E_TMP/state-b/publisher.log" ||
  e2e_fail "the late publisher did not publish the address"
# A retry that was waiting when the address appeared starts within 4 s.
sleep 6
text="late address $RANDOM"
copy_on_a "$text"
if ! e2e_wait_for 40 arrived "$text"; then
  dump_logs
  e2e_fail "a device whose first resolve failed was not found again"
fi
echo "ok: a device whose first resolve failed was resolved on a later try"
echo "real mDNS: 3 passed, 0 failed"
