#!/usr/bin/python3
"""The real tessik window on a Wayland-only session: a headless sway started
here (as "nobody" when we are root: sway refuses root), a private D-Bus
session for the accessibility bus, and temporary XDG folders. Over AT-SPI it
presses the detail's 复制到剪贴板 and 复制纯文本 and reads the clipboard back
with wl-paste; a copy made by wl-copy while the window is open (and has no
say in it) is recorded. Every process started here is stopped by its id.
usage: /usr/bin/python3 wayland_window_e2e.py BIN_DIR"""
import glob
import warnings
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BIN = sys.argv[1]
warnings.simplefilter("ignore", DeprecationWarning)  # the accessibility library's action names
TEXT = "来自窗口的复制 wayland-window-e2e"
failures = []
started = []  # (Popen, kill the process group)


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


def start(args, env, group=False, **kwargs):
    process = subprocess.Popen(args, env=env, start_new_session=group, **kwargs)
    started.append((process, group))
    return process


def stop_all():
    for process, group in reversed(started):
        if process.poll() is None:
            if group:
                os.killpg(process.pid, signal.SIGTERM)
            else:
                process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def start_sway(runtime):
    config = os.path.join(runtime, "sway.conf")
    with open(config, "w") as out:
        out.write("xwayland disable\n")
    os.chmod(config, 0o644)
    env = {"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": runtime, "HOME": runtime,
           "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
           "XDG_CONFIG_HOME": runtime}
    args = ["sway", "-c", config]
    if os.geteuid() == 0:
        os.chown(runtime, 65534, 65534)
        args = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + args
    log = open(os.path.join(runtime, "sway.log"), "w")
    start(args, env, stdout=log, stderr=subprocess.STDOUT)
    sockets = wait_for(lambda: [s for s in glob.glob(os.path.join(runtime, "wayland-*"))
                                if not s.endswith(".lock")], 15)
    return os.path.basename(sockets[0]) if sockets else None


def main(work):
    if shutil.which("sway") is None or shutil.which("wl-paste") is None:
        print("sway or wl-clipboard is not installed (scripts/setup installs them)")
        return 1
    runtime = os.path.join(work, "compositor")
    os.mkdir(runtime, 0o700)
    socket = start_sway(runtime)
    own_runtime = os.path.join(work, "run")
    os.mkdir(own_runtime, 0o700)
    check(socket is not None, "sway started")
    if socket is None:
        return 1
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
    # The compositor's socket by its path; our own runtime folder for the rest.
    env.update({"XDG_RUNTIME_DIR": own_runtime, "WAYLAND_DISPLAY": os.path.join(runtime, socket),
                "XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "NO_AT_BRIDGE": "0"})
    bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env, group=True,
                stdout=subprocess.PIPE, text=True)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    os.environ.update(env)  # for the accessibility library of this process

    cli = os.path.join(BIN, "tessik-cli")
    added = subprocess.run([cli, "add", TEXT], env=env, capture_output=True, text=True)
    check(added.returncode == 0, "tessik-cli add")
    log = open(os.path.join(work, "tessik.log"), "w")
    tessik = start([os.path.join(BIN, "tessik"), "--discovery", "none"], env, stdout=log, stderr=subprocess.STDOUT)

    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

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
        return subprocess.run(args, env=env, capture_output=True, text=True, timeout=10).stdout

    app = wait_for(application, 30)
    check(app is not None, "the window is up on Wayland and on the accessibility bus")
    if app is None:
        return 1
    app.set_cache_mask(Atspi.Cache.NONE)
    card = wait_for(lambda: button(app, TEXT), 15)
    check(card is not None, "the clip's card is shown")
    if card is None:
        return 1
    press(card)
    copy = wait_for(lambda: button(app, "复制到剪贴板"))
    check(copy is not None, "detail: 复制到剪贴板")
    if copy is not None:
        subprocess.run(["wl-copy", "--clear"], env=env)
        press(copy)
        check(wait_for(lambda: pasted() == TEXT, 5), "复制到剪贴板 reaches wl-paste")
        check(wait_for(lambda: pasted("text/plain;charset=utf-8") == TEXT, 5), "... also as text/plain;charset=utf-8")
    plain = wait_for(lambda: button(app, "复制纯文本"))
    check(plain is not None, "detail: 复制纯文本")
    if plain is not None:
        subprocess.run(["wl-copy", "--clear"], env=env)
        press(plain)
        check(wait_for(lambda: pasted() == TEXT, 5), "复制纯文本 reaches wl-paste")

    # Another program's copy while the window is open is recorded in the
    # background (wl-copy never gives tessik the focus). It comes after the
    # window's own copy has left the 0.8 s in which changes are taken as ours.
    time.sleep(1.0)
    copier = start(["wl-copy", "--foreground", "--", "copied elsewhere"], env)
    listed = wait_for(lambda: "copied elsewhere" in subprocess.run([cli, "list"], env=env, capture_output=True,
                                                                   text=True).stdout, 10)
    check(listed, "a copy by another program is recorded while the window is open")
    check(tessik.poll() is None, "tessik still runs")
    return 0


work = tempfile.mkdtemp()
os.chmod(work, 0o711)  # sway, as nobody, reaches its runtime folder inside
status = 1
try:
    status = main(work)
finally:
    stop_all()
    if failures or status:
        print("--- tessik log")
        try:
            print(open(os.path.join(work, "tessik.log")).read())
        except OSError:
            pass
    shutil.rmtree(work, ignore_errors=True)
if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
sys.exit(status)
