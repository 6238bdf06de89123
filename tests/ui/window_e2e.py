#!/usr/bin/python3
"""Drives the real tessik window over AT-SPI (the accessibility interface):
both layouts, accessible names, pause and resume, search, copy from the
detail to the X11 clipboard, and a favourite made through the window that
tessik-cli then lists. Run by window_e2e.sh, which starts Xvfb, a private D-Bus session and
tessik over the fixture history; pairing in the settings: this device's
PIN (the one tessik-cli sync pin reads), a PIN entered for a device that
does not answer, and unpairing a paired device of the fixture."""
import os
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

CLI = os.environ["TESSIK_CLI"]
TEXT_CLIP = "验证码 482913，5 分钟内有效。"
URL_CLIP = "https://example.com/docs/getting-started?ref=clipboard"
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


def walk(node, out, depth=0):
    if node is None or depth > 60:
        return out
    try:
        states = node.get_state_set()
        if not states.contains(Atspi.StateType.SHOWING):
            if depth > 1:
                return out
        out.append(node)
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), out, depth + 1)
    except Exception:  # objects go away while the tree is read
        pass
    return out


def showing(app):
    return walk(app, [])


def named(app, name, roles=None):
    for node in showing(app):
        try:
            if node.get_name() == name and (roles is None or node.get_role() in roles):
                return node
        except Exception:
            pass
    return None


def press(node):
    if node is None:
        check(False, "a control to press")
        return False
    for i in range(Atspi.Action.get_n_actions(node)):
        if Atspi.Action.get_action_name(node, i) in ("press", "Press", "click", "activate"):
            return Atspi.Action.do_action(node, i)
    return Atspi.Action.do_action(node, 0)


def names_with_role(app, roles):
    result = []
    for node in showing(app):
        try:
            if node.get_role() in roles:
                result.append(node.get_name())
        except Exception:
            pass
    return result


BUTTONS = (Atspi.Role.PUSH_BUTTON,)
TABS = (Atspi.Role.PAGE_TAB,)
FIELDS = (Atspi.Role.TEXT, Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT)
ITEMS = (Atspi.Role.LIST_ITEM,)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


def resize(width, height):
    # The shown window: the application may hold unmapped helper windows of
    # the same name (the tray's menu).
    window = xdotool("search", "--sync", "--onlyvisible", "--name", "^tessik$").splitlines()[0]
    xdotool("windowsize", window, str(width), str(height))


def extents(node):
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def window_box():
    window = xdotool("search", "--sync", "--onlyvisible", "--name", "^tessik$").splitlines()[0]
    geometry = dict(line.strip().split(": ", 1) for line in
                    xdotool("getwindowgeometry", window).splitlines()[1:] if ": " in line)
    x, y = (int(v) for v in geometry["Position"].split(" ")[0].split(","))
    w, h = (int(v) for v in geometry["Geometry"].split("x"))
    return x, y, w, h


def inside(node, box):
    x, y, w, h = extents(node)
    bx, by, bw, bh = box
    return w > 0 and x >= bx and y >= by and x + w <= bx + bw and y + h <= by + bh


def drag(start, end, hold=0.0, steps=12):
    """A pointer drag from start to end (screen points), after holding the
    press `hold` seconds."""
    xdotool("mousemove", str(start[0]), str(start[1]))
    time.sleep(0.1)
    xdotool("mousedown", "1")
    if hold:
        time.sleep(hold)
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        xdotool("mousemove", str(x), str(y))
        time.sleep(0.02)
    time.sleep(0.1)
    xdotool("mouseup", "1")
    time.sleep(0.3)


def cli_lines(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True).stdout


def phone_checks(app):
    """The phone layout under a pointer acting as a finger, and its page tabs
    through their accessibility action."""
    resize(420, 560)
    check(wait_for(lambda: named(app, TEXT_CLIP, ITEMS)), "phone: rows are named by their preview")
    tabs = names_with_role(app, TABS)
    check(all(t in tabs for t in ("历史", "收藏", "设置")), "phone: tab bar " + str(tabs))

    # The page tabs do what a click does.
    press(named(app, "设置", TABS))
    check(wait_for(lambda: named(app, "清空未固定项", BUTTONS)), "phone: the 设置 tab pressed over AT-SPI shows settings")
    press(named(app, "收藏", TABS))
    check(wait_for(lambda: not named(app, "清空未固定项", BUTTONS)), "phone: the 收藏 tab pressed over AT-SPI leaves settings")
    press(named(app, "历史", TABS))
    check(wait_for(lambda: named(app, TEXT_CLIP, ITEMS)), "phone: the 历史 tab pressed over AT-SPI shows the history")

    # A row's action opens its detail; the back button's returns to the list.
    press(named(app, TEXT_CLIP, ITEMS))
    check(wait_for(lambda: named(app, "复制到剪贴板", BUTTONS)), "phone: a row pressed over AT-SPI opens its detail")
    press(wait_for(lambda: named(app, "历史", BUTTONS)))
    check(wait_for(lambda: named(app, TEXT_CLIP, ITEMS) and not named(app, "复制到剪贴板", BUTTONS)),
          "phone: the detail's back button pressed over AT-SPI returns to the list")
    time.sleep(1.0)  # the page transition takes no input until it ends

    # A vertical drag scrolls the list and drags no clip.
    rows = [n for n in showing(app) if n.get_role() in ITEMS]
    first = min(rows, key=lambda n: extents(n)[1]) if rows else None
    check(first is not None, "phone: a first visible row")
    if first is not None:
        name = first.get_name()
        x, y, w, h = extents(first)
        before = y
        drag((x + w // 2, y + h + 150), (x + w // 2, y + h - 100))
        moved = wait_for(lambda: (lambda n: n is None or extents(n)[1] < before - 50)(named(app, name, ITEMS)), 3)
        after = named(app, name, ITEMS)
        check(moved, "phone: a vertical drag scrolls the list (the first row moved up; %d -> %s)"
              % (before, extents(after)[1] if after is not None else "gone"))
        check(not named(app, "复制到剪贴板", BUTTONS), "phone: the drag opened nothing")
        # Back to the top.
        drag((x + w // 2, y + 40), (x + w // 2, y + 400))

    # Held, then dragged onto the category tab 代码: filed there.
    code = next((line for line in cli_lines("categories").splitlines() if "代码" in line), "")
    code_id = next((part for part in code.split() if len(part) == 36 and part.count("-") == 4), "")
    row = named(app, TEXT_CLIP, ITEMS)
    tab = named(app, "代码", BUTTONS)
    check(bool(code_id) and row is not None and tab is not None, "phone: a row and the category tab 代码")
    if code_id and row is not None and tab is not None:
        x, y, w, h = extents(row)
        tx, ty, tw, th = extents(tab)
        drag((x + w // 3, y + h // 2), (tx + tw // 2, ty + th // 2), hold=0.8, steps=20)
        check(wait_for(lambda: TEXT_CLIP in cli_lines("favorites", code_id), 5),
              "phone: press-and-hold, then a drag onto a category tab files the clip")

    # A full trailing swipe deletes the row's clip.
    stored = len(cli_lines("search", "example.com").splitlines())
    row = wait_for(lambda: named(app, URL_CLIP, ITEMS))
    check(row is not None, "phone: the web address row")
    if row is not None:
        x, y, w, h = extents(row)
        drag((x + w - 20, y + h // 2), (x + 20, y + h // 2))
        check(wait_for(lambda: not named(app, URL_CLIP, ITEMS), 5), "phone: a full trailing swipe deletes the row")
        check(wait_for(lambda: len(cli_lines("search", "example.com").splitlines()) < stored, 5),
              "phone: the swiped clip left the store")

    # In favourites a full trailing swipe removes the clip from its category.
    press(wait_for(lambda: named(app, "收藏", TABS)))
    favorite_rows = wait_for(lambda: [n for n in showing(app) if n.get_role() in ITEMS])
    check(bool(favorite_rows), "phone: favourite rows")
    if favorite_rows:
        top = min(favorite_rows, key=lambda n: extents(n)[1])
        name = top.get_name()
        x, y, w, h = extents(top)
        drag((x + w - 20, y + h // 2), (x + 20, y + h // 2))
        check(wait_for(lambda: not named(app, name, ITEMS), 5), "phone: a full trailing swipe removes the favourite")
    press(named(app, "历史", TABS))

    # Settings at 340: every control inside the window.
    resize(340, 760)
    press(named(app, "设置", TABS))
    wait_for(lambda: named(app, "清空未固定项", BUTTONS))
    time.sleep(0.5)
    box = window_box()
    controls = [n for n in showing(app) if n.get_role() in BUTTONS + FIELDS + (Atspi.Role.CHECK_BOX, Atspi.Role.LIST)]
    # Across: below the window's bottom edge a control is only scrolled away.
    cut = [n.get_name() for n in controls
           if extents(n)[2] > 0 and (extents(n)[0] < box[0] or extents(n)[0] + extents(n)[2] > box[0] + box[2])]
    check(not cut, "phone at 340: every settings control inside the window " + str(cut))
    press(named(app, "历史", TABS))


def tablet_widths(app):
    """The tablet's narrow end: every button of the detail column inside the
    window."""
    for width in (700, 720, 760):
        resize(width, 700)
        wait_for(lambda: named(app, "复制到剪贴板", BUTTONS))
        time.sleep(0.5)
        box = window_box()
        detail = [n for n in (named(app, t, BUTTONS) for t in ("复制到剪贴板", "复制纯文本", "删除")) if n]
        check(len(detail) == 3 and all(inside(n, box) for n in detail),
              "tablet at %d: the detail's buttons lie inside the window" % width)


def main():
    app = wait_for(application, 20)
    check(app is not None, "tessik is on the accessibility bus")
    if app is None:
        return
    # Read the tree live: delegates are reused, so cached names go stale.
    app.set_cache_mask(Atspi.Cache.NONE)
    # Tablet layout at the window's first size.
    check(wait_for(lambda: named(app, "读取剪贴板", BUTTONS)), "tablet: refresh button named 读取剪贴板")
    sections = names_with_role(app, TABS + BUTTONS)
    check(all(t in sections for t in ("历史", "收藏", "设置")), "tablet: sidebar sections")
    card = wait_for(lambda: named(app, TEXT_CLIP, BUTTONS))
    check(card is not None, "tablet: a card is named by its clip's preview")
    unnamed = [n for n in names_with_role(app, BUTTONS + TABS + FIELDS + ITEMS) if not n]
    check(not unnamed, "every button, tab, field, row and card has a name (unnamed: %d)" % len(unnamed))

    # Pause and resume.
    pause = named(app, "暂停记录", BUTTONS)
    check(pause is not None, "pause button named 暂停记录 while recording")
    if pause is not None:
        press(pause)
        check(wait_for(lambda: named(app, "继续记录", BUTTONS)), "pause button named 继续记录 while paused")
        press(named(app, "继续记录", BUTTONS))
        check(wait_for(lambda: named(app, "暂停记录", BUTTONS)), "recording again")

    # Search: the grid follows the field; clearing it lists every clip again.
    field = named(app, "搜索", FIELDS)
    check(field is not None, "search field named 搜索")
    if field is not None:
        Atspi.EditableText.insert_text(field, 0, "example.com", len("example.com"))
        check(wait_for(lambda: named(app, URL_CLIP, BUTTONS) and not named(app, TEXT_CLIP, BUTTONS)),
              "search narrows the cards to the match")
        Atspi.EditableText.delete_text(field, 0, len("example.com"))
        check(wait_for(lambda: named(app, TEXT_CLIP, BUTTONS)), "clearing the search lists every clip again")

    # Copy from the detail reaches the X11 clipboard.
    press(named(app, TEXT_CLIP, BUTTONS))
    copy = wait_for(lambda: named(app, "复制到剪贴板", BUTTONS))
    check(copy is not None, "detail: copy button")
    if copy is not None:
        press(copy)
        clipboard = wait_for(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                                    capture_output=True, text=True).stdout == TEXT_CLIP, 5)
        check(clipboard, "the clip's text is on the X11 clipboard")

    # A favourite made through the detail's 收藏 menu reaches the store.
    # (The sidebar's section is also named 收藏; the detail's button comes last.)
    favorites = [n for n in showing(app) if n.get_name() == "收藏" and n.get_role() in BUTTONS]
    check(len(favorites) >= 2, "detail: 收藏 button")
    categories = subprocess.run([CLI, "categories"], capture_output=True, text=True).stdout.splitlines()
    work = next((line for line in categories if "工作" in line), "")
    work_id = next((part for part in work.split() if len(part) == 36 and part.count("-") == 4), "")
    check(work_id != "", "tessik-cli lists the category 工作")
    if len(favorites) >= 2 and work_id:
        press(favorites[-1])
        item = wait_for(lambda: named(app, "工作", (Atspi.Role.MENU_ITEM,)))
        check(item is not None, "the 收藏 menu lists the categories")
        if item is not None:
            press(item)
            listed = wait_for(lambda: TEXT_CLIP in subprocess.run(
                [CLI, "favorites", work_id], capture_output=True, text=True).stdout, 5)
            check(listed, "tessik-cli favorites lists the clip added through the window")

    # Phone layout below 700 logical pixels, and back.
    phone_checks(app)
    tablet_widths(app)
    resize(1000, 700)
    check(wait_for(lambda: named(app, TEXT_CLIP, BUTTONS)), "tablet again above 700")

    # Settings, 记录: the desktop switches. 登录时启动 writes and removes the
    # session's autostart entry.
    settings = named(app, "设置", TABS + BUTTONS)
    check(settings is not None, "tablet: 设置 section")
    if settings is not None:
        press(settings)
        switches = (Atspi.Role.CHECK_BOX, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.PUSH_BUTTON)
        paste = wait_for(lambda: named(app, "复制后粘贴", switches))
        check(paste is not None, "settings: switch 复制后粘贴")
        login = named(app, "登录时启动", switches)
        check(login is not None, "settings: switch 登录时启动")
        autostart = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", "tessik.desktop")
        if login is not None:
            press(login)
            check(wait_for(lambda: os.path.exists(autostart), 5), "登录时启动 on writes " + autostart)
            press(login)
            check(wait_for(lambda: not os.path.exists(autostart), 5), "登录时启动 off removes it")


def pairing_checks(app):
    """Settings, 局域网同步 with PIN pairing on: every step through the
    controls' accessibility actions."""
    resize(1000, 900)
    time.sleep(0.5)
    statics = (Atspi.Role.STATIC, Atspi.Role.LABEL, Atspi.Role.TEXT)

    def pin_shown():
        return next((n.get_name()[4:] for n in showing(app)
                     if re.fullmatch(r"配对码 [0-9]{6}", n.get_name()) and n.get_role() in statics), None)

    # This device's PIN: shown large, counting down, the same tessik-cli
    # reads; 取消 withdraws it.
    press(wait_for(lambda: named(app, "配对新设备", BUTTONS)))
    pin = wait_for(pin_shown)
    check(pin is not None and len(pin) == 6 and pin.isdigit(), "配对新设备 shows a 6-digit PIN (%s)" % pin)
    check(wait_for(lambda: any(n.get_name().startswith("配对码将在 4:") for n in showing(app))),
          "the PIN sheet counts down from 5:00")
    cli_pin = cli_lines("sync", "pin").split("\t")[0]
    check(cli_pin == pin, "tessik-cli sync pin reads the PIN the window shows (%s, %s)" % (cli_pin, pin))
    press(named(app, "取消", BUTTONS))
    check(wait_for(lambda: pin_shown() is None), "取消 closes the PIN sheet")
    check(cli_lines("sync", "pin").split("\t")[0] not in ("", pin), "the cancelled PIN is no longer on offer")

    # A PIN for a device found where nothing answers: the error stays in the
    # sheet, which 取消 closes.
    press(wait_for(lambda: named(app, "输入「客厅的 iPad」的配对码", BUTTONS)))
    field = wait_for(lambda: named(app, "配对码", FIELDS))
    check(field is not None, "the PIN entry sheet has a field named 配对码")
    if field is not None:
        before = {n.get_name() for n in showing(app)}
        # Five digits: 配对 does nothing yet.
        Atspi.EditableText.insert_text(field, 0, "12345", 5)
        press(wait_for(lambda: named(app, "配对", BUTTONS)))
        time.sleep(1.0)
        check(named(app, "配对", BUTTONS) and not named(app, "正在配对…", BUTTONS) and
              not [n for n in showing(app) if n.get_role() in statics and n.get_name() not in before | {"12345"}],
              "配对 waits for six digits")
        Atspi.EditableText.insert_text(field, 5, "6", 1)
        press(wait_for(lambda: named(app, "配对", BUTTONS)))
        errors = wait_for(lambda: [n.get_name() for n in showing(app) if n.get_role() in statics and
                                   n.get_name() and n.get_name() not in before | {"12345", "123456"} and
                                   named(app, "配对", BUTTONS)], 20)
        check(bool(errors) and any(e.startswith("连接失败") for e in errors),
              "a failed pairing shows its error in the sheet, in the product's words: %s" % errors)
        press(named(app, "取消", BUTTONS))
        check(wait_for(lambda: not named(app, "配对码", FIELDS)), "取消 closes the PIN entry sheet")

    # Unpairing asks first; 取消 keeps the pairing, 解除配对 removes it.
    def paired(name):
        return any(name in line for line in cli_lines("sync", "status").splitlines() if line.startswith("paired"))
    check(paired("iPhone 15") and paired("书房的 Mac"), "the fixture's two paired devices")
    press(wait_for(lambda: named(app, "解除与「iPhone 15」的配对", BUTTONS)))
    press(wait_for(lambda: named(app, "取消", BUTTONS)))
    time.sleep(0.5)
    check(paired("iPhone 15") and named(app, "解除与「iPhone 15」的配对", BUTTONS), "取消 keeps the pairing")
    press(wait_for(lambda: named(app, "解除与「iPhone 15」的配对", BUTTONS)))
    press(wait_for(lambda: named(app, "解除配对", BUTTONS)))
    check(wait_for(lambda: not paired("iPhone 15"), 5), "解除配对 removes the pairing from the store")
    check(wait_for(lambda: not named(app, "解除与「iPhone 15」的配对", BUTTONS)), "and from the list")
    check(paired("书房的 Mac"), "the other pairing stays")


main()
app = application()
if app is not None:
    pairing_checks(app)
if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
