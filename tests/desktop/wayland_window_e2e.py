#!/usr/bin/python3
"""The real tessik window on a Wayland-only session (run by wayland_session.py,
which provides sway, D-Bus and the environment). Over AT-SPI it presses the
detail's 复制到剪贴板 and 复制纯文本 and reads the clipboard back with
wl-paste; a copy made by wl-copy while the window is open (which never gives
tessik the focus) is recorded."""
import os
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)  # the accessibility library's action names
TEXT = "来自窗口的复制 wayland-window-e2e"
CLI = os.environ["TESSIK_CLI"]
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def wait_for(predicate, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "tessik":
            return app
    return None


def nodes(node, out, depth=0):
    if node is None or depth > 60:
        return out
    try:
        if depth > 1 and not node.get_state_set().contains(Atspi.StateType.SHOWING):
            return out
        out.append(node)
        for i in range(node.get_child_count()):
            nodes(node.get_child_at_index(i), out, depth + 1)
    except Exception:  # objects go away while the tree is read
        pass
    return out


def button(app, name):
    for node in nodes(app, []):
        try:
            if node.get_name() == name and node.get_role() == Atspi.Role.PUSH_BUTTON:
                return node
        except Exception:
            pass
    return None


def press(node):
    for i in range(Atspi.Action.get_n_actions(node)):
        if Atspi.Action.get_action_name(node, i) in ("press", "Press", "click", "activate"):
            return Atspi.Action.do_action(node, i)
    return Atspi.Action.do_action(node, 0)


def pasted(mime=None):
    args = ["wl-paste", "--no-newline"] + (["--type", mime] if mime else [])
    return subprocess.run(args, capture_output=True, text=True, timeout=10).stdout


def copy_from_window(app, name):
    action = wait_for(lambda: button(app, name))
    check(action is not None, "detail: " + name)
    if action is None:
        return
    subprocess.run(["wl-copy", "--clear"])
    press(action)
    check(wait_for(lambda: pasted() == TEXT, 5), name + " reaches wl-paste")
    check(wait_for(lambda: pasted("text/plain;charset=utf-8") == TEXT, 5),
          name + " reaches wl-paste as text/plain;charset=utf-8")


def main(tessik):
    app = wait_for(application, 30)
    check(app is not None, "the window is up on Wayland and on the accessibility bus")
    if app is None:
        return
    app.set_cache_mask(Atspi.Cache.NONE)
    card = wait_for(lambda: button(app, TEXT), 15)
    check(card is not None, "the clip's card is shown")
    if card is None:
        return
    press(card)
    copy_from_window(app, "复制到剪贴板")
    copy_from_window(app, "复制纯文本")

    # Another program's copy while the window is open is recorded in the
    # background. It comes after the window's own copy has left the 0.8 s in
    # which changes are taken as ours.
    time.sleep(1.0)
    copier = subprocess.Popen(["wl-copy", "--foreground", "--", "copied elsewhere"])
    try:
        listed = wait_for(lambda: "copied elsewhere" in subprocess.run([CLI, "list"], capture_output=True,
                                                                       text=True).stdout, 10)
        check(listed, "a copy by another program is recorded while the window is open")
    finally:
        copier.terminate()
        copier.wait()
    check(tessik.poll() is None, "tessik still runs")


check(subprocess.run([CLI, "add", TEXT], capture_output=True).returncode == 0, "tessik-cli add")
log = open(os.environ["TESSIK_LOG"], "w")
tessik = subprocess.Popen([os.environ["TESSIK"], "--discovery", "none"], stdout=log, stderr=log)
try:
    main(tessik)
finally:
    tessik.terminate()
    try:
        tessik.wait(10)
    except subprocess.TimeoutExpired:
        tessik.kill()
        tessik.wait()
if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
