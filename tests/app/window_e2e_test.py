"""The real Velmora window, end to end, on a private virtual X server.

Each test copies the built Velmora with rulepack.json and a Country.mmdb
into a fresh app folder and drives the window through its own controls
(xdotool clicks and keys, the GTK file chooser, the close request a window
manager sends). It checks what the window shows through the dump the window
writes on request (title, control texts and states, the table's rows as the
list draws them, the status line), the result files and Setting.ini, and
saves screenshots (window-*.png) in VELMORA_SHOT_DIR.

Only the TLD-only mode is ever started, after the test saw it selected: no
DNS question leaves the machine.

Environment: VELMORA_WINDOW (the executable), VELMORA_RULEPACK,
VELMORA_TEST_MMDB, VELMORA_CLOSE_TOOL (x_close_window), VELMORA_SHOT_DIR.
"""

import glob
import os
import shutil
import time
import unittest

import window_driver as wd

TLD_ONLY = "TLD only (no DNS)"


def mail_list(lines):
    """A list of `lines` lines and what a sort of it must count."""
    out = []
    expected = {"Germany": 0, "France": 0, "Italy": 0, "Others": 0}
    for i in range(lines):
        kind = i % 10
        if kind in (0, 1, 2):
            out.append("user%d@mail.de" % i)
            expected["Germany"] += 1
        elif kind in (3, 4):
            out.append('"Name %d",user%d@shop.fr,x' % (i, i))
            expected["France"] += 1
        elif kind == 5:
            out.append("  user%d@site.it\t" % i)
            expected["Italy"] += 1
        elif kind in (6, 7):
            out.append("user%d@example.com" % i)
            expected["Others"] += 1
        elif kind == 8:
            out.append("no address on this line %d" % i)
        else:
            out.append("")
    return "\r\n".join(out) + "\r\n", expected


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.velmora = os.environ["VELMORA_WINDOW"]
        cls.data = [(os.environ["VELMORA_RULEPACK"], "rulepack.json"),
                    (os.environ["VELMORA_TEST_MMDB"], "Country.mmdb")]
        cls.close_tool = os.environ["VELMORA_CLOSE_TOOL"]
        cls.shots = os.environ["VELMORA_SHOT_DIR"]
        cls.xvfb = wd.Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()

    def setUp(self):
        self.workdir = wd.make_workdir("velmora-window-")
        self.sessions = []

    def tearDown(self):
        for session in self.sessions:
            session.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def session(self, data=None, settings=None, name="s"):
        session = wd.WindowSession(
            self.xvfb, self.velmora, self.data if data is None else data,
            self.close_tool, os.path.join(self.workdir, name), settings)
        self.sessions.append(session)
        session.start()
        return session

    def shot(self, session, name, window=None):
        session.screenshot(os.path.join(self.shots, name), window)

    def write_list(self, lines):
        text, expected = mail_list(lines)
        path = os.path.join(self.workdir, "mail-list.txt")
        with open(path, "w", newline="") as out:
            out.write(text)
        return path, expected

    def select_tld_only(self, session):
        """Picks the TLD-only mode in the mode list with the keyboard."""
        dump = session.dump()
        items = dump["item.1008.items"].split("|")
        self.assertIn(TLD_ONLY, items)
        target = items.index(TLD_ONLY)
        moves = target - int(dump["item.1008.selection"])
        session.click(wd.rect_of(dump, 1008))
        popup = session.other_window()
        keys = ["Down" if moves > 0 else "Up"] * abs(moves) + ["Return"]
        session.key(*keys, window=popup)
        session.no_other_window()
        dump = session.wait_dump(
            lambda d: d["item.1008.selection"] == str(target),
            what="the TLD-only mode selected")
        return dump

    def test_sort_pause_resume_and_close(self):
        path, expected = self.write_list(1500)
        session = self.session(settings="[Velmora]\nLineDelayMs=10\n")
        session.find_main_window()

        idle = session.dump()
        self.assertEqual(idle["title"], wd.MAIN_TITLE)
        self.assertEqual(idle["shown"], "1")
        self.assertEqual(idle["status.0"], "Ready")
        self.assertEqual(idle["status.1"], "")
        self.assertEqual(idle["item.1003.text"], "Start")
        self.assertEqual(idle["item.1003.enabled"], "1")
        self.assertEqual(idle["item.1004.text"], "Stop")
        self.assertEqual(idle["item.1004.enabled"], "0")
        self.assertEqual(idle["item.1001.text"], "Select Mail List File")
        self.assertEqual(idle["item.1002.text"], "10")
        self.assertEqual(idle["item.1005.text"], "velmora.example")
        self.assertEqual(idle["item.1000.columns"],
                         "Country:200|Count:125|Percent:125")
        self.assertEqual(idle["item.1000.rows"], "0")
        self.assertEqual(idle["item.1008.selection"], "0")
        self.assertEqual(idle["item.1008.items"],
                         "MX > Domain > TLD|MX only|Domain > TLD|"
                         "TLD only (no DNS)|TLD > MX > Domain")
        # The status line: 20 pixels at 96 dpi along the bottom, panes of
        # 80 and 100 pixels and the rest.
        status = [int(v) for v in idle["status.rect"].split(",")]
        window = [int(v) for v in idle["window.rect"].split(",")]
        self.assertEqual(status[3], 20)
        self.assertEqual(status[1] + status[3], window[1] + window[3])
        self.assertLessEqual(abs(int(idle["status.0.width"]) - 80), 4)
        self.assertLessEqual(abs(int(idle["status.1.width"]) - 100), 4)
        self.shot(session, "window-idle.png")

        # Enter and Escape leave the window open.
        session.key("Return")
        session.key("Escape")
        self.assertTrue(session.running())
        self.assertEqual(session.dump()["shown"], "1")

        # The thread count takes digits only.
        session.click(wd.rect_of(idle, 1002))
        session.key("ctrl+a")
        session.type_text("x4")
        session.wait_dump(lambda d: d["item.1002.text"] == "4",
                          what="the thread count 4")

        wd.choose_file(session, path)
        self.select_tld_only(session)

        session.click(wd.rect_of(idle, 1003))
        running = session.wait_dump(
            lambda d: d["item.1003.text"] == "Pause" and
            d["item.1004.enabled"] == "1" and wd.checked_count(d) >= 50,
            what="the run under way")
        self.assertIn(running["status.0"], ("Running...",))
        self.assertEqual(running["status.1"], "4 Threads")

        session.click(wd.rect_of(idle, 1003))
        session.wait_dump(lambda d: d["item.1003.text"] == "Resume" and
                          d["status.0"] == "paused", what="the pause")
        # The workers finish the lines in hand; after that nothing more is
        # counted while paused.
        total = sum(expected.values())
        counts = [wd.checked_count(session.dump()) for _ in range(8)]
        self.assertEqual(len(set(counts[-4:])), 1, counts)
        self.assertLess(counts[-1], total)

        session.click(wd.rect_of(idle, 1003))
        session.wait_dump(lambda d: d["item.1003.text"] == "Pause" and
                          d["status.0"] == "running...", what="the resume")

        done = session.wait_dump(
            lambda d: d["status.0"] == "Stop" and
            d["item.1003.text"] == "Start" and d["status.1"] == "0 Thread" and
            wd.percents_final(d),
            timeout=120, what="the end of the run")
        self.assertEqual(done["item.1004.enabled"], "0")
        # The progress text is written when a line is counted; a line
        # without an address taken after the last count leaves the queue
        # without rewriting it, so the queue size shown may be left over.
        loaded = len([1 for i in range(1500) if i % 10 != 9])
        self.assertRegex(done["status.2"],
                         r"^Loaded: %d, Cached: \d+, Checked: %d$" %
                         (loaded, total))
        rows = wd.table_rows(done)
        self.assertEqual(rows[-1][0], "Others")
        shown = {name: int(count) for name, count, _ in rows}
        self.assertEqual(shown, expected)
        for name, count, percent in rows:
            self.assertTrue(percent.endswith("%"), percent)
            self.assertAlmostEqual(float(percent[:-1]),
                                   int(count) * 100.0 / total, delta=0.051)
        self.shot(session, "window-after-run.png")

        # The files hold what the table counted.
        results = glob.glob(os.path.join(session.appdir, "Result_*"))
        self.assertEqual(len(results), 1)
        for name, count in expected.items():
            with open(os.path.join(results[0], name + ".txt"), "rb") as f:
                self.assertEqual(f.read().count(b"\r\n"), count, name)

        session.request_close()
        self.assertEqual(session.wait_exit(), 0)
        with open(session.settings_path) as ini:
            self.assertEqual(ini.read(),
                             "[Velmora]\nLineDelayMs=10\n"
                             "MailListFolder=%s/\nCountryModeId=3\n"
                             "ThreadCount=4\nCountryMode=3\n" % self.workdir)

    def test_closing_during_a_full_speed_run(self):
        path, _ = self.write_list(200000)
        session = self.session(
            settings="[Velmora]\nLineDelayMs=0\nThreadCount=8\n")
        session.find_main_window()
        wd.choose_file(session, path)
        self.select_tld_only(session)
        idle = session.dump()
        session.click(wd.rect_of(idle, 1003))
        busy = session.wait_dump(lambda d: wd.checked_count(d) >= 1000,
                                 what="the run under way")
        self.assertEqual(busy["item.1003.text"], "Pause")
        self.shot(session, "window-running.png")
        session.request_close()
        self.assertEqual(session.wait_exit(timeout=60), 0)
        with open(session.settings_path) as ini:
            self.assertIn("ThreadCount=8\n", ini.read())

    def test_records_that_cannot_be_written_show_a_message_box(self):
        path, expected = self.write_list(300)
        session = self.session(settings="[Velmora]\nLineDelayMs=0\n")
        # A file where the run's result directory would go, for any date
        # the run may start on: every record of the run is unwritten.
        for days in (-1, 0, 1):
            name = time.strftime(
                "Result_%Y-%m-%d", time.localtime(time.time() + days * 86400))
            open(os.path.join(session.appdir, name), "w").close()
        session.find_main_window()
        wd.choose_file(session, path)
        self.select_tld_only(session)
        idle = session.dump()
        session.click(wd.rect_of(idle, 1003))

        box = session.other_window(timeout=120)
        self.assertEqual(session.xdotool("getwindowname", box).strip(),
                         "Velmora")
        self.shot(session, "window-unwritten-records.png", box)
        session.key("Return", window=box)
        session.no_other_window()
        done = session.wait_dump(
            lambda d: d["status.0"] == "Stop" and d["item.1003.text"] == "Start",
            what="the end of the run")
        # Every line is still counted and shown.
        shown = {name: int(count) for name, count, _ in wd.table_rows(done)}
        self.assertEqual(shown, expected)
        self.assertEqual(
            [p for p in glob.glob(os.path.join(session.appdir, "Result_*"))
             if os.path.isdir(p)], [])
        session.request_close()
        self.assertEqual(session.wait_exit(), 0)

    def test_chooser_opens_in_the_last_lists_folder_and_a_gone_list_is_named(
            self):
        path, _ = self.write_list(20)
        session = self.session(
            settings="[Velmora]\nMailListFolder=%s/\n" % self.workdir)
        session.find_main_window()
        self.assertEqual(session.dump()["item.1001.tooltip"], "")
        # The name alone: the chooser opened in the saved folder.
        title = wd.choose_file(session, os.path.basename(path))
        self.assertEqual(title, "Select Mail List File")
        session.wait_dump(lambda d: d["item.1001.tooltip"] == path,
                          what="the chosen list in the button's tip")
        self.select_tld_only(session)

        # The list goes away before Start: a message box, and no run.
        os.remove(path)
        idle = session.dump()
        session.click(wd.rect_of(idle, 1003))
        box = session.other_window()
        self.assertEqual(session.xdotool("getwindowname", box).strip(),
                         "Velmora")
        self.shot(session, "window-list-gone.png", box)
        session.key("Return", window=box)
        session.no_other_window()
        after = session.dump()
        self.assertEqual(after["status.0"], "Ready")
        self.assertEqual(after["item.1003.text"], "Start")
        self.assertEqual(after["item.1000.rows"], "0")
        self.assertEqual(
            glob.glob(os.path.join(session.appdir, "Result_*")), [])
        session.request_close()
        self.assertEqual(session.wait_exit(), 0)

    def test_missing_database_shows_its_message_and_ends(self):
        data = [d for d in self.data if d[1] != "Country.mmdb"]
        session = self.session(data=data)
        box = session.find_window("Velmora")
        self.shot(session, "window-missing-database.png", box)
        self.assertEqual([name for _, name in session.visible_windows()],
                         ["Velmora"])
        session.key("Return", window=box)
        self.assertEqual(session.wait_exit(), 1)
        self.assertFalse(os.path.exists(session.settings_path))


if __name__ == "__main__":
    unittest.main()
