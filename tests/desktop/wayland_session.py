#!/usr/bin/python3
"""Runs a command in a private Wayland-only session: a headless sway (as
"nobody" when we are root: sway refuses root) in a folder of its own, a
private D-Bus session (for the accessibility bus and the tray), temporary XDG
folders and no X11 display. The command gets WAYLAND_DISPLAY (the socket's
path), DBUS_SESSION_BUS_ADDRESS, the XDG folders, and TESSIK, TESSIK_CLI and
TESSIK_LOG naming the programs and a log file for tessik. Every process
started here is stopped by its id; the exit status is the command's.
usage: /usr/bin/python3 wayland_session.py [--fixture] BIN_DIR COMMAND...
  --fixture  first fills the history with tessik-ui-tool's fixture"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def wait_for(predicate, timeout):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return predicate()


def start_sway(folder, started):
    config = os.path.join(folder, "sway.conf")
    with open(config, "w") as out:
        out.write("xwayland disable\n")
    os.chmod(config, 0o644)
    env = {"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": folder, "HOME": folder, "XDG_CONFIG_HOME": folder,
           "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
    args = ["sway", "-c", config]
    if os.geteuid() == 0:
        os.chown(folder, 65534, 65534)
        args = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + args
    log = open(os.path.join(folder, "sway.log"), "w")
    started.append((subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT), False))
    sockets = wait_for(lambda: [s for s in glob.glob(os.path.join(folder, "wayland-*"))
                                if not s.endswith(".lock")], 15)
    return sockets[0] if sockets else None


def stop_all(started):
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


def run(work, args, started):
    fixture = args[:1] == ["--fixture"]
    if fixture:
        args = args[1:]
    bin_dir, command = args[0], args[1:]
    if shutil.which("sway") is None or shutil.which("wl-paste") is None:
        print("sway or wl-clipboard is not installed (scripts/setup installs them)")
        return 1
    compositor = os.path.join(work, "compositor")
    os.mkdir(compositor, 0o700)
    socket = start_sway(compositor, started)
    if socket is None:
        print("sway did not start")
        return 1
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
    env.update({"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": socket,
                "XDG_DATA_HOME": os.path.join(work, "data"), "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "TESSIK": os.path.join(bin_dir, "tessik"), "TESSIK_CLI": os.path.join(bin_dir, "tessik-cli"),
                "TESSIK_LOG": os.path.join(work, "tessik.log"),
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "NO_AT_BRIDGE": "0"})
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                           start_new_session=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    started.append((bus, True))
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    if fixture:
        subprocess.run([os.path.join(bin_dir, "tessik-ui-tool"), "fixture"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
    status = subprocess.run(command, env=env).returncode
    if status != 0:
        print("--- tessik log")
        try:
            print(open(env["TESSIK_LOG"]).read())
        except OSError:
            pass
    return status


work = tempfile.mkdtemp()
os.chmod(work, 0o711)  # sway, as nobody, reaches its folder inside
started = []
try:
    status = run(work, sys.argv[1:], started)
finally:
    stop_all(started)
    shutil.rmtree(work, ignore_errors=True)
sys.exit(status)
