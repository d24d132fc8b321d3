"""Velmora.exe, the Windows build of the window, under Wine on a private Xvfb:
it opens, sorts the example list in TLD-only mode, closes and saves
Setting.ini. The table and the result files are the ones velmora-cli (Linux)
gives for the same list; a screenshot of the finished run is left in the
build folder (velmora-windows.png).

Run by tools/test-windows.sh, which sets:
  VELMORA_WINDOWS_APP  the Windows build of the window with its test hook
                       (Velmora-test-hooks.exe), run as Velmora.exe
  VELMORA_LINUX_CLI    the Linux build's velmora-cli
  VELMORA_WINE_RUN     tools/wine-run.sh
  VELMORA_DATA_DIR     a folder with rulepack.json and Country.mmdb
  VELMORA_CLOSE_TOOL   tests/app's x_close_window (the window manager's close)
  VELMORA_SHOT_DIR     where the screenshot goes
Standard library only.
"""

import glob
import os
import pathlib
import shutil
import subprocess
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "app"))
import window_driver as wd  # noqa: E402

WINE_RUN = os.environ["VELMORA_WINE_RUN"]
EXAMPLE_LIST = ROOT / "data" / "example-mail-list.txt"
TLD_ONLY = "3"


def windows_path(path):
    out = subprocess.run([WINE_RUN, "winepath", "-w", str(path)], check=True,
                         capture_output=True, text=True).stdout
    return out.strip()


class WineWindowSession(wd.WindowSession):
    """The window as a Windows program: started through Wine, its dump asked
    for with a request file (Windows has no SIGUSR1)."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        os.remove(self.executable)
        self.executable = os.path.join(self.appdir, "Velmora.exe")
        shutil.copy2(os.environ["VELMORA_WINDOWS_APP"], self.executable)
        self.env["VELMORA_UI_DUMP"] = windows_path(self.dump_path)

    def start(self):
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen(
                [WINE_RUN, self.executable], cwd="/", env=self.env,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)

    def request_dump(self):
        with open(self.dump_path + ".request", "w"):
            pass


class WineWindowTest(unittest.TestCase):
    def setUp(self):
        self.workdir = wd.make_workdir("velmora-wine-window-")
        self.xvfb = wd.Xvfb()
        self.session = None

    def tearDown(self):
        if self.session is not None:
            self.session.stop()
        self.xvfb.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_sorts_the_example_list_and_saves_its_settings(self):
        data_dir = pathlib.Path(os.environ["VELMORA_DATA_DIR"])
        data = [(data_dir / "rulepack.json", "rulepack.json"),
                (data_dir / "Country.mmdb", "Country.mmdb")]
        session = WineWindowSession(
            self.xvfb, os.environ["VELMORA_WINDOWS_APP"], data,
            os.environ["VELMORA_CLOSE_TOOL"], os.path.join(self.workdir, "w"),
            settings="[Velmora]\r\nCountryModeId=3\r\nThreadCount=2\r\n"
                     "LineDelayMs=0\r\n")
        self.session = session
        session.start()
        session.find_main_window(timeout=120)
        idle = session.dump(timeout=60)
        self.assertEqual(idle["title"], wd.MAIN_TITLE)
        self.assertEqual(idle["item.1002.text"], "2")
        self.assertEqual(idle["item.1008.selection"], TLD_ONLY)

        # The open-file dialog opens with its name field focused. There is
        # no window manager to give it the keyboard: the driver does.
        session.click(wd.rect_of(idle, 1001))
        chooser = session.other_window()
        session.xdotool("windowfocus", "--sync", chooser)
        session.type_text(windows_path(EXAMPLE_LIST))
        session.key("Return", window=chooser)
        session.no_other_window()

        session.click(wd.rect_of(idle, 1003))
        done = session.wait_dump(
            lambda d: d["status.0"] == "Stop" and d["item.1003.text"] == "Start"
            and d["status.1"] == "0 Thread" and wd.checked_count(d) > 0
            and wd.percents_final(d),
            timeout=180, what="the end of the run")
        session.screenshot(os.path.join(os.environ["VELMORA_SHOT_DIR"],
                                        "velmora-windows.png"))

        # The same table and files as velmora-cli on Linux.
        reference = os.path.join(self.workdir, "linux")
        os.makedirs(reference)
        for source, name in data:
            shutil.copy(source, os.path.join(reference, name))
        table = subprocess.run(
            [os.environ["VELMORA_LINUX_CLI"], "--app-dir", reference, "sort",
             "--mode", TLD_ONLY, "--threads", "1", "--delay-ms", "0",
             str(EXAMPLE_LIST)], check=True, capture_output=True, text=True)
        expected = {}
        for line in table.stdout.splitlines()[1:]:
            name, count, percent = line.split("\t")
            expected[name] = (int(count), percent)
        shown = {name: (int(count), percent)
                 for name, count, percent in wd.table_rows(done)}
        self.assertEqual(shown, expected)
        windows_results = glob.glob(os.path.join(session.appdir, "Result_*"))
        linux_results = glob.glob(os.path.join(reference, "Result_*"))
        self.assertEqual(len(windows_results), 1)
        for path in glob.glob(os.path.join(linux_results[0], "*")):
            name = os.path.basename(path)
            with open(path, "rb") as linux, \
                    open(os.path.join(windows_results[0], name), "rb") as win:
                # Two workers: the order of records may differ.
                self.assertEqual(sorted(win.read().split(b"\r\n")),
                                 sorted(linux.read().split(b"\r\n")), name)

        session.request_close()
        self.assertEqual(session.wait_exit(timeout=120), 0)
        with open(session.settings_path, newline="") as ini:
            settings = ini.read()
        self.assertIn("[Velmora]", settings)
        self.assertIn("CountryModeId=3", settings)
        self.assertIn("ThreadCount=2", settings)
        self.assertIn("CountryMode=3", settings)
        self.assertIn("LineDelayMs=0", settings)


if __name__ == "__main__":
    unittest.main()
