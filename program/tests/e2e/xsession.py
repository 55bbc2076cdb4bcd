"""An X server of the test's own (Xvfb) and the real mouse, keys and screen on it
(xdotool, ImageMagick's import), with waits that poll for a condition."""
import os
import re
import shutil
import subprocess
import time


class Failure(Exception):
    pass


def wait_for(condition, timeout, what, interval=0.1):
    """Polls `condition` until it gives a true value, which it returns; fails
    naming `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class XServer:
    """Xvfb on a display number that it picks itself (-displayfd), so parallel
    runs never meet."""

    def __init__(self, width=1024, height=768):
        self.width, self.height = width, height
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise Failure("Xvfb did not start")
                chunk = pipe.read(1)
                if not chunk:
                    raise Failure("Xvfb did not name its display")
                number += chunk
        self.display = ":" + number.decode().strip()

    def env(self):
        return {"DISPLAY": self.display}

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Screen:
    """The mouse, the keyboard and the pixels of one X display."""

    def __init__(self, server, out_dir):
        self.server = server
        self.out_dir = out_dir
        self.env = dict(os.environ, DISPLAY=server.display)
        self.shots = []

    def run(self, *args, check=True):
        result = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *[str(a) for a in args], check=check)

    # Windows
    def windows(self, name):
        """Visible windows whose title matches the regular expression `name`."""
        out = self.xdotool("search", "--onlyvisible", "--name", name, check=False)
        return [int(w) for w in out.split()]

    def all_windows(self):
        """Every visible window, pop-up menus included."""
        out = self.xdotool("search", "--onlyvisible", "--class", ".", check=False)
        return set(int(w) for w in out.split())

    def title(self, window):
        return self.xdotool("getwindowname", window, check=False).strip()

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def wait_window(self, name, timeout=60):
        return wait_for(lambda: (self.windows(name) or [None])[0], timeout, f"a window named {name!r}")

    def wait_no_window(self, name, timeout=60):
        wait_for(lambda: not self.windows(name), timeout, f"the window {name!r} to close")

    def focus(self, window):
        # No window manager: the program gets the keyboard by being given the
        # input focus directly.
        self.xdotool("windowfocus", window, check=False)
        wait_for(lambda: self.xdotool("getwindowfocus", check=False).strip() == str(window), 10,
                 f"the focus on window {window}")

    # Input
    def keys(self, window, *keys):
        self.focus(window)
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.05)

    def type_text(self, window, text):
        self.focus(window)
        self.xdotool("type", "--delay", "5", text)

    def move(self, window, x, y):
        self.xdotool("mousemove", "--window", window, round(x), round(y))

    def click(self, window, x, y, button=1):
        self.move(window, x, y)
        time.sleep(0.05)
        self.xdotool("click", button)

    def drag(self, window, start, end, steps=12):
        """A left-button drag from `start` to `end` with moves in between, as a
        hand gives it."""
        self.move(window, *start)
        self.xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            t = i / steps
            self.move(window, start[0] + (end[0] - start[0]) * t, start[1] + (end[1] - start[1]) * t)
            time.sleep(0.02)
        self.xdotool("mouseup", 1)

    # Pixels
    def grab(self, path, window=None):
        """The screen (or the part of it that a window and the program's
        dialogs over it take) as a PNG."""
        args = ["import", "-window", "root"]
        if window is not None:
            x, y, w, h = self.geometry(window)
            right, bottom = x + w, y + h
            for other in self.windows("."):
                ox, oy, ow, oh = self.geometry(other)
                x, y = min(x, ox), min(y, oy)
                right, bottom = max(right, ox + ow), max(bottom, oy + oh)
            args += ["-crop", f"{right - x}x{bottom - y}+{x}+{y}", "+repage"]
        self.run(*args, path)
        return path

    def shot(self, name, window=None):
        """A screenshot of the step `name` into the output folder."""
        path = os.path.join(self.out_dir, f"{len(self.shots) + 1:02d}-{name}.png")
        self.grab(path, window)
        self.shots.append(path)
        return path

    def pixels(self, window=None, region=None):
        """The raw RGB bytes of a region (x, y, w, h) of the screen."""
        args = ["import", "-window", "root"]
        if region is not None:
            x, y, w, h = region
            args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        args += ["-depth", "8", "rgb:-"]
        result = subprocess.run(args, env=self.env, capture_output=True, timeout=30)
        if result.returncode != 0:
            raise Failure("import: " + result.stderr.decode(errors="replace"))
        return result.stdout

    def wait_settled(self, region, timeout=60, differs_from=None, quiet=0.6):
        """Waits until the pixels of `region` stop changing for `quiet`
        seconds (and differ from `differs_from` when given); the pixels."""
        deadline = time.monotonic() + timeout
        last = self.pixels(region=region)
        since = time.monotonic()
        while True:
            time.sleep(0.15)
            now = self.pixels(region=region)
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet and (differs_from is None or now != differs_from):
                return now
            if time.monotonic() > deadline:
                raise Failure(f"the screen region {region} did not settle in {timeout} s")


def file_settled(path, timeout=60):
    """Waits until `path` exists with a size that no longer changes."""
    def steady():
        if not os.path.isfile(path):
            return False
        size = os.path.getsize(path)
        time.sleep(0.3)
        return size > 0 and os.path.getsize(path) == size
    wait_for(steady, timeout, f"the file {path}")


def wait_until_managing(screen, manager, timeout=120):
    """Waits until the window manager just started as `manager` frames a
    window shown now. Its name on the root is not enough: openbox puts it there
    before it has finished starting, and a window shown in between is never
    framed, nor shown. So probe windows (xmessage) are shown, another at longer
    and longer spaces, until one of them is framed (has WM_STATE)."""
    probes = []
    try:
        deadline = time.monotonic() + timeout
        space, next_probe = 0.25, 0.0
        while True:
            if time.monotonic() >= next_probe:
                probes.append(subprocess.Popen(["xmessage", "-title", f"window-manager-probe-{len(probes)}", "probe"],
                                               env=screen.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
                next_probe, space = time.monotonic() + space, min(space * 2, 8.0)
            time.sleep(0.05)
            for n in range(len(probes)):
                if "window state:" in screen.run("xprop", "-name", f"window-manager-probe-{n}", "WM_STATE",
                                                 check=False):
                    return
            if manager.poll() is not None:
                raise Failure(f"the window manager ended ({manager.returncode}) before it managed a window")
            if time.monotonic() > deadline:
                raise Failure(f"the window manager managed no window within {timeout} s")
    finally:
        for probe in probes:
            probe.kill()
            probe.wait()


def require_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        raise Failure("missing tools: " + " ".join(missing))
