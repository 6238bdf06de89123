#!/usr/bin/env python3
"""Publishes a service through the Avahi daemon on the system bus whose host
name has no address yet, and the address only after a delay: a device whose
resolution fails at first and succeeds later. Runs until it is stopped.

usage: avahi_publish_late.py NAME TYPE PORT HOST ADDRESS DELAY_SECONDS
"""
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

IF_UNSPEC = -1
PROTO_UNSPEC = -1
# The device's own host name already owns the reverse record of its address.
PUBLISH_NO_REVERSE = 16


def new_group(bus):
    reply = bus.call_sync("org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server",
                          "EntryGroupNew", None, GLib.VariantType("(o)"),
                          Gio.DBusCallFlags.NONE, -1, None)
    return reply.unpack()[0]


def group_call(bus, group, method, args):
    bus.call_sync("org.freedesktop.Avahi", group, "org.freedesktop.Avahi.EntryGroup",
                  method, args, None, Gio.DBusCallFlags.NONE, -1, None)


def main():
    name, service_type, port, host, address, delay = sys.argv[1:7]
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    service = new_group(bus)
    group_call(bus, service, "AddService",
               GLib.Variant("(iiussssqaay)", (IF_UNSPEC, PROTO_UNSPEC, 0, name, service_type,
                                               "", host, int(port), [])))
    group_call(bus, service, "Commit", None)
    print(f"published {name} at {host}:{port} without an address", flush=True)
    time.sleep(float(delay))
    addresses = new_group(bus)
    group_call(bus, addresses, "AddAddress",
               GLib.Variant("(iiuss)", (IF_UNSPEC, PROTO_UNSPEC, PUBLISH_NO_REVERSE, host, address)))
    group_call(bus, addresses, "Commit", None)
    print(f"published {host} at {address}", flush=True)
    # The groups live as long as this bus connection.
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
