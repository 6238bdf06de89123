#!/usr/bin/python3
"""The real tessik in the tray, over D-Bus as a panel sees it: this script is
the session's status-notifier watcher; tessik registers its item, and its
menu (com.canonical.dbusmenu) lists the ten newest clips, pause and quit.
Choosing a clip puts it on the clipboard (X11, or Wayland on a Wayland-only
session), pause turns into resume, and quit ends the program with status 0.
Run by tray_e2e.sh (X11) and by wayland_session.py (Wayland)."""
import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>"""

failures = []
registered = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def spin_until(predicate, timeout=10.0):
    context = GLib.MainContext.default()
    end = time.time() + timeout
    while time.time() < end:
        while context.pending():
            context.iteration(False)
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return predicate()


def on_method(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        # An item may name only its object path; its bus name is the sender.
        registered.append((sender, service))
    invocation.return_value(None)


def on_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [s for _, s in registered])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def call(bus, name, path, interface, method, args, reply):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def menu_entries(bus, name, menu_path):
    revision, layout = call(bus, name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    entries = []
    for child in layout[2]:
        item_id, props, _ = child
        if props.get("type") == "separator" or props.get("visible") is False:
            continue
        entries.append((item_id, props.get("label", ""), props.get("enabled", True)))
    return entries


def click(bus, name, menu_path, item_id):
    call(bus, name, menu_path, "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)), "()")


def clipboard():
    if os.environ.get("WAYLAND_DISPLAY") and not os.environ.get("DISPLAY"):
        return subprocess.run(["wl-paste", "--no-newline"], capture_output=True, text=True, timeout=5).stdout
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                          text=True, timeout=5).stdout


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
    bus.register_object("/StatusNotifierWatcher", info, on_method, on_property, None)
    owned = []
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: owned.append(True), None)
    if not spin_until(lambda: owned, 5):
        check(False, "the test owns the watcher name")
        return

    clips = json.loads(subprocess.run([os.environ["TESSIK_CLI"], "--json", "list"], capture_output=True,
                                      text=True, check=True).stdout)
    log = open(os.environ["TESSIK_LOG"], "w")
    tessik = subprocess.Popen([os.environ["TESSIK"], "--discovery", "none"], stdout=log, stderr=log)
    try:
        check(spin_until(lambda: registered, 20), "tessik registers its tray item with the watcher")
        if not registered:
            return
        sender, service = registered[0]
        name = service if not service.startswith("/") else sender
        item_path = service if service.startswith("/") else "/StatusNotifierItem"
        props = call(bus, name, item_path, "org.freedesktop.DBus.Properties", "GetAll",
                     GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")[0]
        check(props.get("ToolTip", (None, None, "", ""))[2] == "tessik" or props.get("Title") == "tessik",
              "the item is titled tessik")
        menu_path = props.get("Menu")
        check(bool(menu_path), "the item offers a menu")
        if not menu_path:
            return

        entries = spin_until(lambda: menu_entries(bus, name, menu_path), 10)
        labels = [label for _, label, _ in entries]
        print("menu:", labels, flush=True)
        check(len(labels) == 13, "ten clips, pause, open and quit")
        check(labels[-3:] == ["暂停记录", "打开窗口", "退出"], "pause, open and quit close the menu")

        # The ten newest by time, pinned or not, each under its own label.
        newest = sorted(clips, key=lambda c: c["createdAt"], reverse=True)[:10]
        texts = [c for c in newest if c["contentType"] == "plainText"]
        check(all(any(label == c["plainText"] or (label.endswith("…") and
                                                  " ".join(c["plainText"].split()).startswith(label[:-1]))
                      for label in labels[:10]) for c in texts),
              "the newest text clips are in the menu")
        target = next((c for c in texts if c["plainText"] in labels[:10]), None)
        check(target is not None, "a clip is listed under its whole text")
        if target is None:
            return
        click(bus, name, menu_path, entries[labels.index(target["plainText"])][0])
        check(spin_until(lambda: clipboard() == target["plainText"], 5),
              "choosing a clip in the menu puts it on the clipboard")

        pause_id = next(i for i, label, _ in entries if label == "暂停记录")
        click(bus, name, menu_path, pause_id)
        check(spin_until(lambda: "继续记录" in [l for _, l, _ in menu_entries(bus, name, menu_path)], 5),
              "pause turns into resume")
        resume_id = next(i for i, l, _ in menu_entries(bus, name, menu_path) if l == "继续记录")
        click(bus, name, menu_path, resume_id)
        check(spin_until(lambda: "暂停记录" in [l for _, l, _ in menu_entries(bus, name, menu_path)], 5),
              "resume turns back into pause")

        quit_id = next(i for i, l, _ in menu_entries(bus, name, menu_path) if l == "退出")
        click(bus, name, menu_path, quit_id)
        try:
            code = tessik.wait(10)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, "quit from the menu ends tessik with status 0 (got %r)" % code)
    finally:
        if tessik.poll() is None:
            tessik.terminate()
            try:
                tessik.wait(10)
            except subprocess.TimeoutExpired:
                tessik.kill()
                tessik.wait()
        log.close()


main()
if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
