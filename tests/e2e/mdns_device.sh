#!/usr/bin/env bash
# The network of one device in the real mDNS test, run inside its own network,
# UTS and mount namespaces: its own host name, system bus, Avahi daemon and X
# display. Writes the PIDs it starts to $STATE/pids (the Avahi daemon's on the
# second line: the main script enters its namespaces through it) and the
# display number to $STATE/display, then waits until it is stopped.
set -euo pipefail
STATE=${1:?} HOST=${2:?}

# Two daemons that share a host name keep taking new ones until they part,
# which can take longer than the test waits; real devices have their own.
hostname "$HOST"
mount --make-rprivate /
mkdir -p /run/dbus /run/avahi-daemon
mount -t tmpfs tmpfs /run/dbus
mount -t tmpfs tmpfs /run/avahi-daemon

dbus-daemon --system --nofork --nopidfile >"$STATE/dbus.log" 2>&1 &
echo $! >>"$STATE/pids"
for _ in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.05; done

avahi-daemon --no-drop-root --no-chroot --no-rlimits >"$STATE/avahi.log" 2>&1 &
echo $! >>"$STATE/pids"
for _ in $(seq 100); do [ -e /run/avahi-daemon/socket ] && break; sleep 0.05; done

mkfifo "$STATE/displayfd"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$STATE/displayfd" >"$STATE/xvfb.log" 2>&1 &
echo $! >>"$STATE/pids"
read -r -t 15 display <"$STATE/displayfd"
echo "$display" >"$STATE/display"
wait
