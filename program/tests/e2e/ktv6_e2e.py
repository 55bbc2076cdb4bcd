#!/usr/bin/env python3
"""ktv6 as a user works with it: started as ./run starts it, on the demo map
libraries, on an X server of its own, driven with real mouse and key events,
with a screenshot of every step in the output folder.

  ktv6_e2e.py --ktv6 PROGRAM --test-unit PROGRAM --demo-maps DIR --out DIR
              [--card-map PROGRAM] [--link tcp|serial] [--readme-picture PNG]

--link chooses how the test unit links to the program: over loopback TCP (the
program listens, KTV6_LINK_LISTEN) or over a pseudo-terminal pair made by socat
as the serial line COM1. --readme-picture writes the master map with its border
there (docs/master-map.png of the README). --card-map is the program that has
the control draw the custom map read back off the unit's card (its picture is
card-map-drawn.png); without it that part of the upload step is left out.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Failure, Screen, XServer, file_settled, require_tools, wait_for  # noqa: E402

# Steps whose commands the program does not carry out yet; each names what it
# waits for. They are skipped (and said so) until the command is there.
PENDING = {}

MAIN_TITLE = "^KTV 6$"  # also the title of message boxes that have none of their own
SEA, LAND = bytes.fromhex("ffffc0"), bytes.fromhex("ffe696")  # the demo maps' colours
HOURGLASS_SAND = bytes.fromhex("f0c010")  # the sand of the hourglass that a map shows while it draws
SELECTED = bytes.fromhex("308cc6")  # the highlighted item of a menu, a selected list entry


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Run:
    def __init__(self, args):
        self.args = args
        self.out = os.path.abspath(args.out)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.work = tempfile.mkdtemp(prefix="ktv6-e2e-")
        os.chmod(self.work, 0o700)
        self.home = os.path.join(self.work, "home")
        for folder in ("home/Documents", "data", "config", "run", "unit", "files"):
            os.makedirs(os.path.join(self.work, folder), exist_ok=True)
        os.chmod(os.path.join(self.work, "run"), 0o700)
        self.files = os.path.join(self.work, "files")
        self.card = os.path.join(self.work, "card.img")
        # The card in the reader on the program's own parallel port.
        self.reader_card = os.path.join(self.work, "reader.img")
        self.user_folder = os.path.join(self.work, "data", "ktv6")
        self.children = []
        self.program = None
        self.program_log = None
        self.server = None
        self.screen = None
        self.port = free_port()
        self.passed = []
        self.skipped = []
        self.done = False

    # ---- processes
    def program_env(self):
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.update({
            "DISPLAY": self.server.display,
            "QT_QPA_PLATFORM": "xcb",
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.work, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.work, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.work, "run"),
            "QP_DEMO_MAPS": os.path.abspath(self.args.demo_maps),
            "KTV6_ALL_MENUS": "1",
            # The program's trace in its log, for a step that fails.
            "KTV6_TRACE": "1",
            "QP_LPT1_CARD1": self.reader_card,
        })
        # Under the leak checker of a sanitized build: what the X11 platform's
        # libraries keep to the end is theirs.
        supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), f"suppressions={supp}"]))
        if self.args.link == "tcp":
            env["KTV6_LINK_LISTEN"] = str(self.port)
        else:
            env["QP_COM1"] = os.path.join(self.work, "com-program")
        return env

    def start_program(self, name):
        self.program_log = open(os.path.join(self.out, f"ktv6-{name}.log"), "w")
        self.program = subprocess.Popen([self.args.ktv6], env=self.program_env(), stdout=self.program_log,
                                        stderr=subprocess.STDOUT, cwd=self.work)
        # The main window, not the splash: the one that is wide.
        def main_window():
            for window in self.screen.windows(MAIN_TITLE):
                if self.screen.geometry(window)[2] >= 500:
                    return window
            return None
        self.main = wait_for(main_window, 90, "the main window")
        return self.main

    def wait_program_end(self, timeout=60):
        try:
            code = self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("ktv6 did not end")
        self.program_log.close()
        if code != 0:
            raise Failure(f"ktv6 ended with {code}; see its log in {self.out}")

    def start(self, argv, name, **kw):
        log = open(os.path.join(self.out, f"{name}.log"), "w")
        child = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, **kw)
        self.children.append((child, log))
        return child

    def stop_all(self):
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        for child, log in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
            log.close()
        if self.server is not None:
            self.server.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    # ---- the window
    def geometry(self):
        return self.screen.geometry(self.main)

    def window_region(self):
        return self.geometry()

    def find_colour(self, colour, region_fraction=(0, 0, 1, 1)):
        """The centre of the pixels of `colour` in a part of the main window
        (fractions x, y, w, h), in window coordinates; None when none."""
        x, y, w, h = self.geometry()
        fx, fy, fw, fh = region_fraction
        box = (x + int(w * fx), y + int(h * fy), int(w * fw), int(h * fh))
        data = self.screen.pixels(region=box)
        xs, ys = [], []
        for row in range(box[3]):
            for col in range(0, box[2], 2):
                i = (row * box[2] + col) * 3
                if data[i:i + 3] == colour:
                    xs.append(col)
                    ys.append(row)
        if not xs:
            return None
        return (box[0] - x + (min(xs) + max(xs)) // 2, box[1] - y + (min(ys) + max(ys)) // 2)

    def find_map_box(self):
        """The map picture inside the main window: the box around the map's
        sea and land colours."""
        x, y, w, h = self.geometry()
        data = self.screen.pixels(region=(x, y, w, h))
        xs, ys = [], []
        for row in range(0, h, 2):
            line = data[row * w * 3:(row + 1) * w * 3]
            hits = [i // 3 for i in range(0, len(line), 6) if line[i:i + 3] in (SEA, LAND)]
            if hits:
                xs += (hits[0], hits[-1])
                ys.append(row)
        if not xs or max(xs) - min(xs) < 100 or max(ys) - min(ys) < 100:
            return None
        return (min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys))

    def map_region(self):
        """The map picture on the screen: the master-map window maximized in
        the main window, below the toolbar, left of the side pane, above the
        status bar (fractions of the main window found on its screenshots)."""
        x, y, w, h = self.geometry()
        return (x + self.map_box[0], y + self.map_box[1], self.map_box[2], self.map_box[3])

    def map_at_rest(self, timeout=60, differs_from=None, quiet=0.6):
        """The map picture's pixels once it no longer changes and no frame is
        being drawn: the hourglass that the map shows in its lower left corner
        while it draws (13 by 22 pixels, its sand in a colour that no map
        has) is gone. A frame on a loaded machine can show no change for
        longer than the quiet time."""
        deadline = time.monotonic() + timeout
        while True:
            pixels = self.screen.wait_settled(self.map_region(), max(1, deadline - time.monotonic()), differs_from,
                                              quiet)
            if not self.hourglass_shown(pixels):
                return pixels
            if time.monotonic() > deadline:
                raise Failure(f"the map was still drawing after {timeout} s")
            time.sleep(0.2)

    def hourglass_shown(self, pixels):
        _, _, w, h = self.map_region()
        sand = 0
        for row in range(max(0, h - 30), h):
            line = pixels[row * w * 3:(row * w + min(w, 24)) * 3]
            sand += sum(1 for i in range(0, len(line), 3) if line[i:i + 3] == HOURGLASS_SAND)
        return sand > 8

    def map_point(self, fx, fy):
        """A point of the map picture, in the main window's coordinates."""
        return (self.map_box[0] + self.map_box[2] * fx, self.map_box[1] + self.map_box[3] * fy)

    def menu(self, *keys):
        """Keys to the main window, each once the one before has been taken. A
        key that opens a menu of the menu bar (Alt+letter, or Left and Right
        between menus) waits until the menu is seen open; a key that moves in
        an open menu waits until the menu shows the item it moved to (Home:
        the first), or until the menu closes when the key chose its item;
        Return goes only to a menu seen on the item the keys led to. A key
        that no open menu takes fails the step, naming the key, rather than
        going on with keys that would then go elsewhere."""
        screen = self.screen
        screen.focus(self.main)
        # A hand on the keyboard leaves the mouse alone: the pointer rests off
        # the map, whose tool tip would otherwise mark the feature under it.
        screen.move(self.main, 1, 1)
        menu = None
        for key in keys:
            opens = key.startswith("alt+") or key in ("Left", "Right")
            before = screen.all_windows()
            shown = self.menu_item(menu) if menu is not None else None
            screen.xdotool("key", "--clearmodifiers", key)
            if opens:
                menu = wait_for(lambda: self.new_menu(before), 30, f"the menu that {key} opens")
            elif menu is not None and key == "Home":
                wait_for(lambda: (self.menu_item(menu) or (99, 0))[0] <= 8, 30, "the menu on its first item")
            elif menu is not None and key != "Return":
                def moved():
                    if menu not in screen.all_windows():
                        return "closed"
                    now = self.menu_item(menu)
                    return "moved" if now is not None and now != shown else None
                if wait_for(moved, 30, f"the menu to take the key {key}") == "closed":
                    menu = None
            else:
                menu = None
                time.sleep(0.05)

    def new_menu(self, before):
        """A menu of the main window's menu bar shown since `before` (the
        windows then): a window shown over the others without the window
        manager (a pop-up) whose top is at the foot of the menu bar, on the
        screen as the X server has them (xdotool adds a window manager's frame
        to a framed window's place). Qt names the window type of a menu's
        window only the first time it shows, and a menu opened by its key may
        show no item highlighted yet."""
        def place(window):
            info = self.screen.run("xwininfo", "-id", str(window), check=False)
            values = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(-?\d+)\s*$", info, re.MULTILINE))
            if not {"Absolute upper-left X", "Absolute upper-left Y", "Width"} <= values.keys():
                return None
            return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
                    "Override Redirect State: yes" in info)
        main = place(self.main)
        if main is None:
            return None
        mx, my, mw, _ = main
        for window in self.screen.all_windows() - before:
            popup = place(window)
            if popup is not None and popup[3] and my + 10 <= popup[1] <= my + 60 and mx <= popup[0] <= mx + mw:
                return window
        return None

    def menu_item(self, menu):
        """The rows of the item that an open menu shows highlighted (the
        selection colour across most of its width), as (top, bottom); None
        when it shows none, or is gone."""
        try:
            x, y, w, h = self.screen.geometry(menu)
            data = self.screen.pixels(region=(x, y, w, h))
        except Failure:
            return None
        rows = [row for row in range(h)
                if sum(1 for i in range(row * w * 3, (row + 1) * w * 3, 3) if data[i:i + 3] == SELECTED) > w // 2]
        return (rows[0], rows[-1]) if rows else None

    def dialogs(self, title):
        return [w for w in self.screen.windows(title) if w != self.main]

    def dialog(self, title, timeout=60):
        return wait_for(lambda: (self.dialogs(title) or [None])[0], timeout, f"a window named {title!r}")

    def answer(self, title, key="Return", shot=None, timeout=60):
        window = self.dialog(title, timeout)
        if shot:
            self.screen.shot(shot, self.main)
        self.screen.keys(window, key)
        wait_for(lambda: window not in self.dialogs(title), 30, f"the window {title!r} to close")

    def save_as(self, path, title="^Save", timeout=60):
        """Types a full path into the file dialog, saves, and waits until the
        program has written the file (or has told of an error)."""
        window = self.dialog(title, timeout)
        self.screen.keys(window, "ctrl+a")
        self.screen.type_text(window, path)
        # What was typed, as the dialog shows it.
        self.screen.shot("save-as-" + os.path.basename(path), window)
        self.screen.keys(window, "Return")
        wait_for(lambda: window not in self.dialogs(title), 30, "the file dialog to close")
        errors = []

        def written():
            errors.extend(self.dialogs("^File Error$"))
            return bool(errors) or os.path.isfile(path)
        wait_for(written, 60, f"the file {path}")
        if errors:
            self.screen.shot("save-error", errors[0])
            raise Failure(f"saving {path}: the program told of an error")
        file_settled(path)

    def step(self, name, function):
        if self.done:
            return
        if name in PENDING:
            self.skipped.append(f"{name}: waits for {PENDING[name]}")
            print(f"SKIP {name}: waits for {PENDING[name]}", flush=True)
            return
        started = time.monotonic()
        function()
        self.passed.append(name)
        print(f"PASS {name} ({time.monotonic() - started:.1f} s)", flush=True)
        self.done = name == self.args.until


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ktv6", required=True)
    parser.add_argument("--test-unit", required=True)
    parser.add_argument("--card-map", help="the program that has the control draw the map read off the card")
    parser.add_argument("--demo-maps", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--link", choices=("tcp", "serial"), default="tcp")
    parser.add_argument("--readme-picture")
    parser.add_argument("--until", help="stop after this step (when trying the steps out)")
    args = parser.parse_args()
    for name in ("ktv6", "test_unit", "card_map", "demo_maps", "out", "readme_picture"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    require_tools("Xvfb", "xdotool", "xclip", "import", "socat", "fsck.fat", "mdir", "pdftotext", "openbox", "xprop", "xwininfo", "xmessage")
    if not os.path.isfile(os.path.join(args.demo_maps, "world_base.qm7")):
        print("The demo map libraries are missing; skipped.")
        return 77
    import steps  # noqa: E402
    run = Run(args)
    try:
        run.server = XServer()
        run.screen = Screen(run.server, run.out)
        steps.all_steps(run)
    except Failure as failure:
        if run.screen is not None:
            try:
                run.screen.shot("failure")
            except Failure:
                pass
        print(f"FAIL: {failure}", flush=True)
        return 1
    finally:
        run.stop_all()
    print(f"passed: {', '.join(run.passed)}")
    for line in run.skipped:
        print(f"skipped {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
