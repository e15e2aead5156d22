#!/usr/bin/python3
"""The player's controls as a screen reader finds them over the accessibility bus (AT-SPI).

Run inside a session bus of its own (dbus-run-session): starts an X server, the accessibility
bus and the player, then checks every control's role, that no control showing a caption is
named by its designer name, and that the quality options act as one group of radio buttons.
Usage: accessibility_test.py <vfp program>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

CAPTION = "Vellory's Flash Player"
GENIE = 'Включить экспериментальную функцию "Play Genie".'
QUALITY = ["Низкое", "Среднее", "Высокое"]
# Every control a user meets, by what it shows, with the role a user expects of it.
EXPECTED = {
    "push button": ["Играть", "Пауза", "Стоп", "В Начало", "В Конец", "Плейлист",
                    "Кадр назад", "Кадр вперёд"],
    "radio button": QUALITY,
    "check box": [GENIE, "Выкл"],
    "menu item": ["Файл", "Открыть файл", "Выход", "Справка", "О Программе"],
    "label": ["100%", "0%"],
    "frame": [CAPTION, CAPTION],
}
# Names the form designer gives (ToolButton6, RadioButton2, N7, Label1, ...).
DESIGNER = re.compile(r"^(ToolButton|Button|BitBtn|RadioButton|CheckBox|Label|StaticText|N|"
                      r"glGroupBox|lbl[A-Z]\w*|frm\w+|URL|HTML)\d*$")
CAPTIONED = {"push button", "radio button", "check box", "menu item", "frame", "panel", "label"}

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def start_x():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    with os.fdopen(r, "rb") as f:
        while not number.endswith(b"\n"):
            c = f.read(1)
            if not c:
                break
            number += c
    return xvfb, ":" + number.decode().strip()


def nodes(o):
    yield o
    for i in range(o.childCount):
        c = o.getChildAtIndex(i)
        if c is not None:
            yield from nodes(c)


def find_app(timeout):
    end = time.time() + timeout
    while time.time() < end:
        desk = pyatspi.Registry.getDesktop(0)
        for i in range(desk.childCount):
            a = desk.getChildAtIndex(i)
            if a is not None and a.name == "vfp":
                windows = [n for n in nodes(a) if n.name == CAPTION]
                if len(windows) >= 2:
                    return a
        time.sleep(0.2)
    return None


def shows_caption(node):
    """A label shows its text, which it also gives as its description (an empty one shows
    nothing and keeps its designer name); the other kinds always show their caption."""
    return node.getRoleName() != "label" or bool(node.description)


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("press", "Press", "toggle", "Toggle"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return True
    return False


def wait_until(condition, timeout=5.0):
    end = time.time() + timeout
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def main():
    program = sys.argv[1]
    xvfb, display = start_x()
    runtime = tempfile.mkdtemp()
    os.chmod(runtime, 0o700)
    folder = tempfile.mkdtemp()
    shutil.copy(program, os.path.join(folder, "vfp"))
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                           stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    player = subprocess.Popen([os.path.join(folder, "vfp")], env=env, cwd=folder,
                              stdout=subprocess.DEVNULL)
    try:
        app = find_app(20)
        if app is None:
            print("the player did not appear on the accessibility bus")
            return 1
        all_nodes = list(nodes(app))
        by_role = {}
        for n in all_nodes:
            by_role.setdefault(n.getRoleName(), []).append(n.name)

        for role, names in EXPECTED.items():
            for name in set(names):
                check(by_role.get(role, []).count(name) >= names.count(name),
                      f"{name!r} is not exposed as a {role} (roles seen for it: "
                      f"{[n.getRoleName() for n in all_nodes if n.name == name]})")
        check(len(by_role.get("slider", [])) == 2, f"two sliders expected: {by_role.get('slider')}")
        check(by_role.get("tool bar", []) != [], "the tool bar is not a tool bar")
        check(len(by_role.get("separator", [])) >= 2, "the tool bar's separators are not separators")
        for n in all_nodes:
            role = n.getRoleName()
            if role in CAPTIONED and shows_caption(n):
                check(not DESIGNER.match(n.name or ""), f"a {role} is named {n.name!r}, a designer name")
            if role == "push button":
                check(bool(n.name), "a push button without a name")
            check(role != "check box" or n.name not in QUALITY, f"{n.name!r} is a check box")

        # The quality options: one checked at a time, through the form library's clicks.
        radios = {n.name: n for n in all_nodes if n.getRoleName() == "radio button"}
        if all(q in radios for q in QUALITY):
            for q in ["Среднее", "Высокое", "Высокое", "Низкое"]:
                check(press(radios[q]), f"{q!r} offers no press action")
                wait_until(lambda: checked(radios[q]))
                states = {name: checked(radios[name]) for name in QUALITY}
                check(states == {name: name == q for name in QUALITY},
                      f"after pressing {q!r} the checked ones are {states}")
            settings = os.path.join(folder, "vfp.ini")
            check(wait_until(lambda: os.path.exists(settings) and
                             open(settings, "rb").read().startswith(b"3\r\n")),
                  "the last choice, Низкое, is not the stored quality")

        # The playlist window: its list is a list.
        buttons = {n.name: n for n in all_nodes if n.getRoleName() == "push button"}
        if "Плейлист" in buttons and press(buttons["Плейлист"]):
            found = wait_until(lambda: any(n.getRoleName() in ("list", "list box")
                                           for n in nodes(app)))
            check(found, "the playlist shows no list")
    finally:
        player.terminate()
        try:
            player.wait(5)
        except subprocess.TimeoutExpired:
            player.kill()
        bus.terminate()
        xvfb.terminate()
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(runtime, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
