"""Drives the real Velmora window on a private virtual X server.

A WindowSession starts its own Xvfb (the server picks a free display number
itself, -displayfd; it listens on no TCP port), copies the Velmora
executable with the data files into a fresh folder (the app folder is the
executable's folder), starts it there, and drives it the way a user does:
xdotool moves the pointer and clicks the window's own buttons, types, and
works the GTK file chooser; x_close_window sends the close request a window
manager sends for the caption's close button. What the window shows is read
from the dump the window writes when asked (VELMORA_UI_DUMP), and from
screenshots (ImageMagick's import).

Standard library only.
"""

import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time


def project_version():
    """The version project() gives in the top CMakeLists.txt, as the window's
    title shows it."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                       "CMakeLists.txt")
    with open(top, encoding="utf-8") as cmake:
        found = re.search(r"project\(Velmora VERSION ([0-9.]+)", cmake.read())
    if not found:
        raise RuntimeError("no project version in " + top)
    return "v" + found.group(1)


MAIN_TITLE = "Velmora " + project_version()


class DriverError(Exception):
    pass


def wait_for(check, timeout=30.0, interval=0.05, what="a state"):
    """Polls check() until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise DriverError("timed out waiting for " + what)
        time.sleep(interval)


class Xvfb:
    """A virtual X server on a display number of its own choosing."""

    def __init__(self, width=1280, height=1024):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % (width, height), "-nolisten", "tcp", "-dpi", "96",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready, _, _ = select.select([read_end], [], [], max(left, 0))
                if not ready:
                    break
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_end)
        if not number.strip().isdigit():
            self.stop()
            raise DriverError("Xvfb gave no display number")
        self.display = ":" + number.strip().decode()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class WindowSession:
    """One run of the Velmora executable in a fresh app folder, or, with
    `installed`, of `velmora` where it stands (its data files beside it)."""

    def __init__(self, xvfb, velmora, data_files, close_tool, workdir,
                 settings=None, installed=False, extra_env=None):
        self.xvfb = xvfb
        self.close_tool = close_tool
        os.makedirs(workdir, exist_ok=True)
        if installed:
            self.appdir = os.path.dirname(velmora)
            self.executable = velmora
        else:
            self.appdir = os.path.join(workdir, "app")
            os.makedirs(self.appdir, exist_ok=True)
            self.executable = os.path.join(self.appdir, "Velmora")
            shutil.copy2(velmora, self.executable)
            for source, name in data_files:
                shutil.copy2(source, os.path.join(self.appdir, name))
        if settings is not None:
            with open(self.settings_path, "w") as out:
                out.write(settings)
        self.dump_path = os.path.join(workdir, "ui-dump.txt")
        self.log_path = os.path.join(workdir, "velmora.log")
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": xvfb.display,
            "VELMORA_UI_DUMP": self.dump_path,
            # No desktop services on a bare X server: no accessibility bus,
            # settings kept in memory, no portal.
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
            "GTK_USE_PORTAL": "0",
            "LC_ALL": "C.UTF-8",
        })
        self.env.update(extra_env or {})
        self.env.pop("WAYLAND_DISPLAY", None)
        self.process = None
        self.window = None
        self.last_sequence = 0

    @property
    def settings_path(self):
        return os.path.join(self.appdir, "Setting.ini")

    def start(self):
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen(
                [self.executable], cwd="/", env=self.env, stdout=log,
                stderr=subprocess.STDOUT)

    def stop(self):
        """Ends the process if it still runs (after a failed test)."""
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=60.0):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise DriverError("Velmora did not end within %ss" % timeout)

    # X helpers.

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool"] + [str(a) for a in args],
                                env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise DriverError("xdotool %s failed: %s" % (args, result.stderr))
        return result.stdout

    def visible_windows(self):
        """(id, title) of every mapped top-level window of the server."""
        out = self.xdotool("search", "--onlyvisible", "--maxdepth", "1",
                           "--classname", ".", check=False)
        windows = []
        for line in out.split():
            name = self.xdotool("getwindowname", line, check=False).rstrip("\n")
            windows.append((int(line), name))
        return windows

    def find_window(self, title, timeout=30.0):
        def look():
            for window, name in self.visible_windows():
                if name == title:
                    return window
            if not self.running():
                raise DriverError("Velmora ended (exit %s); log:\n%s" %
                                  (self.process.returncode, self.log()))
            return None
        return wait_for(look, timeout, what="window " + repr(title))

    def find_main_window(self, timeout=30.0):
        self.window = self.find_window(MAIN_TITLE, timeout)
        return self.window

    def other_window(self, timeout=30.0):
        """A visible window other than the main one (a dialog)."""
        def look():
            for window, _ in self.visible_windows():
                if window != self.window:
                    return window
            return None
        return wait_for(look, timeout, what="a dialog window")

    def no_other_window(self, timeout=30.0):
        wait_for(lambda: all(w == self.window
                             for w, _ in self.visible_windows()),
                 timeout, what="the dialog to close")

    def click(self, rect):
        x, y, width, height = rect
        # No --sync: it waits for a motion that never comes when the
        # pointer is already there.
        self.xdotool("mousemove", x + width // 2, y + height // 2, "click", "1")

    def park_pointer(self):
        """Moves the pointer to the screen's corner, off the window: resting
        on a control with a tip, it would bring up the tip, a window of its
        own."""
        self.xdotool("mousemove", 0, 0)

    def is_visible(self, window):
        return any(w == window for w, _ in self.visible_windows())

    def key(self, *keys, window=None):
        target = window if window is not None else self.window
        self.xdotool("windowfocus", "--sync", target)
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", "15", text)

    def screenshot(self, path, window=None):
        target = window if window is not None else self.window
        subprocess.run(["import", "-window", str(target), path], env=self.env,
                       check=True, capture_output=True)

    def request_close(self):
        subprocess.run([self.close_tool, str(self.window)], env=self.env,
                       check=True)

    # The window's own account of what it shows.

    def request_dump(self):
        """Asks the window for a dump (SIGUSR1, the window's test hook)."""
        os.kill(self.process.pid, signal.SIGUSR1)

    def dump(self, timeout=15.0):
        """Asks for a fresh dump and returns it as a dict."""
        self.request_dump()

        def fresh():
            try:
                with open(self.dump_path, encoding="utf-8") as dump:
                    text = dump.read()
            except FileNotFoundError:
                return None
            values = {}
            for line in text.splitlines():
                key, _, value = line.partition("=")
                values[key] = value
            if int(values.get("sequence", "0")) <= self.last_sequence:
                return None
            return values
        values = wait_for(fresh, timeout, what="a dump of the window")
        self.last_sequence = int(values["sequence"])
        return values

    def wait_dump(self, predicate, timeout=60.0, what="the window's state"):
        """Dumps until predicate(dump) holds; returns that dump."""
        last = {}

        def check():
            nonlocal last
            last = self.dump()
            return last if predicate(last) else None
        try:
            return wait_for(check, timeout, interval=0.1, what=what)
        except DriverError as error:
            raise DriverError("%s; last dump:\n%s" % (error, "\n".join(
                "%s=%s" % item for item in sorted(last.items()))))

    def log(self):
        try:
            with open(self.log_path, errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""


def rect_of(dump, item):
    return tuple(int(v) for v in dump["item.%d.rect" % item].split(","))


def table_rows(dump):
    rows = []
    for i in range(int(dump.get("item.1000.rows", "0"))):
        rows.append(tuple(dump["item.1000.row.%d" % i].split("\t")))
    return rows


def percents_final(dump):
    """Whether every row shows its share of all the rows' lines, as the last
    worker's recomputation leaves them; it comes after the idle texts."""
    rows = table_rows(dump)
    total = sum(int(count) for _, count, _ in rows)

    def single(value):  # the engine works the share out in single precision
        return struct.unpack("f", struct.pack("f", value))[0]

    return total > 0 and all(
        percent == "%.1f%%" % single(single(int(count) * 100.0) / total)
        for _, count, percent in rows)


def checked_count(dump):
    text = dump.get("status.2", "")
    marker = "Checked: "
    return int(text[text.index(marker) + len(marker):]) if marker in text else -1


def choose_file(session, path):
    """Clicks the window's button 1001 and picks `path` in the file chooser
    (a name alone is looked for in the folder the chooser opened in).
    Returns the chooser's title."""
    session.click(rect_of(session.dump(), 1001))
    chooser = session.other_window()
    title = session.xdotool("getwindowname", chooser).rstrip("\n")
    time.sleep(0.5)  # the chooser takes keys once its widgets are realised
    session.key("ctrl+l", window=chooser)
    session.type_text(path)
    # While the location bar still completes what was typed, a Return can
    # go unheeded: it is pressed again until the chooser has gone.
    for _ in range(5):
        if not session.is_visible(chooser):
            break
        try:
            session.key("Return", window=chooser)
            wait_for(lambda: not session.is_visible(chooser), timeout=3,
                     what="the chooser to take the file")
        except DriverError:
            continue
    # The chooser gone, the pointer rests on button 1001, which has a tip.
    session.park_pointer()
    session.no_other_window()
    return title


def dismiss(session, box):
    """Presses Return on the message box `box` until it has gone: on a busy
    machine a key sent before the box takes focus goes unheeded."""
    for _ in range(10):
        if not session.is_visible(box):
            break
        session.key("Return", window=box)
        try:
            wait_for(lambda: not session.is_visible(box), timeout=3,
                     what="the message box to close")
        except DriverError:
            continue
    session.no_other_window()


def make_workdir(prefix):
    return tempfile.mkdtemp(prefix=prefix)
