"""Checks the Debian package as a user gets it: what it installs where, what
it depends on, and that the installed programs work from a folder nobody may
write to. The package is made afresh from the build by CPack."""

import contextlib
import email.utils
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = os.environ["VELMORA_BUILD_DIR"]
VERSION = os.environ["VELMORA_VERSION"]
WITH_WINDOW = os.environ.get("VELMORA_WITH_WINDOW") == "1"
CLOSE_TOOL = os.environ.get("VELMORA_CLOSE_TOOL")
# The same window built with its test hook (the dump the driver reads),
# which the package does not carry.
TEST_WINDOW = os.environ.get("VELMORA_TEST_WINDOW")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "app"))
import window_driver as wd  # noqa: E402

SCRATCH_SYSTEM = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "scratch_system.sh")
GEOIP = "/usr/share/tor/geoip"
GEOIP6 = "/usr/share/tor/geoip6"

# Sorted in the shipped rule pack's TLD-only mode (id 3): no DNS question
# leaves the machine.
MAIL_LIST = "a@mail.de\nb@shop.fr\nc@mail.de\nd@example.com\n"
EXPECTED_FILES_OF_LIST = {"Germany.txt": "a@mail.de\r\nc@mail.de\r\n",
                          "France.txt": "b@shop.fr\r\n",
                          "Others.txt": "d@example.com\r\n"}

# Every file and link the package installs (folders aside).
EXPECTED_FILES = {
    "./opt/velmora/velmora-cli",
    "./opt/velmora/rulepack.json",
    "./opt/velmora/Country.mmdb",
    "./opt/velmora/Country.mmdb.README.txt",
    "./usr/bin/velmora-cli",
    "./usr/share/doc/velmora/copyright",
    "./usr/share/doc/velmora/README.md",
    "./usr/share/doc/velmora/data-README.md",
    "./usr/share/velmora/countries.csv",
    "./usr/share/velmora/make_country_mmdb.pl",
    "./usr/share/velmora/update-country-db",
}
if WITH_WINDOW:
    EXPECTED_FILES |= {
        "./opt/velmora/Velmora",
        "./usr/bin/velmora",
        "./usr/share/applications/velmora.desktop",
    } | {"./usr/share/icons/hicolor/%dx%d/apps/velmora.png" % (s, s)
         for s in (32, 48, 64, 128)}


@contextlib.contextmanager
def read_only(folder):
    """`folder` as an installed program's folder is: nobody, root included,
    may write there (a read-only bind mount when root, else the modes)."""
    if os.geteuid() != 0:
        run("chmod", "-R", "a-w", folder)
        try:
            yield
        finally:
            run("chmod", "-R", "u+w", folder)
        return
    run("mount", "--bind", folder, folder)
    try:
        run("mount", "-o", "remount,bind,ro", folder)
        yield
    finally:
        run("umount", folder)


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs)


class PackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="velmora-package-")
        run("cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
            "-B", cls.scratch, "-G", "DEB")
        cls.deb = os.path.join(cls.scratch, "velmora_%s_amd64.deb" % VERSION)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def contents(self):
        """(type letter, mode text, path, link target) per entry."""
        entries = []
        for line in run("dpkg-deb", "-c", self.deb).stdout.splitlines():
            fields = line.split()
            path, target = fields[5], fields[7] if len(fields) > 7 else None
            entries.append((fields[0][0], fields[0], path, target))
        return entries

    def test_files_and_links(self):
        entries = self.contents()
        files = {path for kind, _, path, _ in entries if kind != "d"}
        self.assertEqual(files, EXPECTED_FILES)
        links = {path: target for kind, _, path, target in entries if kind == "l"}
        expected_links = {"./usr/bin/velmora-cli": "/opt/velmora/velmora-cli"}
        if WITH_WINDOW:
            expected_links["./usr/bin/velmora"] = "/opt/velmora/Velmora"
        self.assertEqual(links, expected_links)
        for kind, mode, path, _ in entries:
            if kind == "-":
                executable = (path.startswith("./opt/velmora/V") or
                              path.endswith(("/velmora-cli", "/update-country-db")))
                self.assertEqual(mode, "-rwxr-xr-x" if executable else "-rw-r--r--", path)

    def test_control_fields(self):
        fields = run("dpkg-deb", "-f", self.deb, "Package", "Version",
                     "Architecture", "Depends").stdout
        control = dict(line.split(": ", 1) for line in fields.splitlines())
        self.assertEqual(control["Package"], "velmora")
        self.assertEqual(control["Version"], VERSION)
        self.assertEqual(control["Architecture"], "amd64")
        depends = control["Depends"]
        for library in ("libc6", "libc-ares2", "libmaxminddb0", "libidn2-0", "libstdc++6"):
            self.assertIn(library, depends)
        # What rebuilding Country.mmdb at installation takes.
        for package in ("tor-geoipdb", "perl", "libmaxmind-db-writer-perl"):
            self.assertIn(package, [d.strip().split(" ")[0] for d in depends.split(",")])
        if WITH_WINDOW:
            self.assertIn("libwxgtk3.2", depends)

    def extract(self, name):
        """The package unpacked into a scratch folder; its app folder."""
        root = os.path.join(self.scratch, name)
        run("dpkg-deb", "-x", self.deb, root)
        return os.path.join(root, "opt", "velmora")

    def write_list(self):
        path = os.path.join(self.scratch, "list.txt")
        with open(path, "w") as out:
            out.write(MAIL_LIST)
        return path

    def assert_sorted_into(self, folder):
        """The list's files in the one result directory in `folder`."""
        directories = glob.glob(os.path.join(folder, "Result_*"))
        self.assertEqual(len(directories), 1, directories)
        for name, text in EXPECTED_FILES_OF_LIST.items():
            with open(os.path.join(directories[0], name), newline="") as f:
                self.assertEqual(f.read(), text, name)

    def test_the_command_line_from_a_read_only_folder(self):
        app = self.extract("installed")
        cli = os.path.join(app, "velmora-cli")
        mail_list = self.write_list()
        output = os.path.join(self.scratch, "cli-results")
        with read_only(app):
            with self.assertRaises(OSError):
                open(os.path.join(app, "probe"), "w").close()
            result = run(cli, "check-rules")
            self.assertRegex(result.stdout, r"^OK: \d+ entries, \d+ modes, \d+ aliases\n$")
            sort = ["sort", "--mode", "tld", "--delay-ms", "0", mail_list]
            refused = subprocess.run([cli] + sort, capture_output=True, text=True)
            self.assertEqual(refused.returncode, 1, refused.stderr)
            self.assertIn("Give --output-dir DIR", refused.stderr)
            result = run(cli, *sort[:-1], "--output-dir", output, mail_list)
            self.assertEqual(result.stdout.splitlines()[0], "Country\tCount\tPercent")
        self.assert_sorted_into(output)

    @unittest.skipUnless(WITH_WINDOW, "built without the window")
    def test_the_window_from_a_read_only_folder(self):
        """Settings and results go to the user's folders (XDG), and the user
        is told where the results went."""
        app = self.extract("installed-window")
        # The packaged window, but with the hook the driver needs, in its
        # installed place.
        shutil.copy2(TEST_WINDOW, os.path.join(app, "Velmora"))
        home = os.path.join(self.scratch, "home")
        config = os.path.join(self.scratch, "config")
        data = os.path.join(self.scratch, "data")
        os.makedirs(os.path.join(config, "velmora"))
        settings = os.path.join(config, "velmora", "Setting.ini")
        with open(settings, "w") as ini:
            ini.write("[Velmora]\nCountryModeId=3\nLineDelayMs=0\n")
        mail_list = self.write_list()
        xvfb = wd.Xvfb()
        try:
            with read_only(app):
                session = wd.WindowSession(
                    xvfb, os.path.join(app, "Velmora"), [], CLOSE_TOOL,
                    os.path.join(self.scratch, "session"), installed=True,
                    extra_env={"HOME": home, "XDG_CONFIG_HOME": config,
                               "XDG_DATA_HOME": data})
                try:
                    session.start()
                    session.find_main_window()
                    wd.choose_file(session, mail_list)
                    idle = session.dump()
                    self.assertEqual(idle["item.1008.items"].split("|")[
                        int(idle["item.1008.selection"])], "TLD only (no DNS)")
                    session.click(wd.rect_of(idle, 1003))
                    # The one message of the run: where its results are.
                    wd.dismiss(session, session.other_window(timeout=60))
                    session.wait_dump(
                        lambda d: d["item.1003.text"] == "Start" and
                        wd.checked_count(d) == 4, what="the end of the run")
                    session.request_close()
                    self.assertEqual(session.wait_exit(), 0, session.log())
                finally:
                    # Before the folder is unmounted.
                    session.stop()
            self.assert_sorted_into(os.path.join(data, "velmora"))
            with open(settings) as ini:
                saved = ini.read()
            self.assertIn("MailListFolder=" + self.scratch, saved)
            self.assertFalse(os.path.exists(os.path.join(app, "Setting.ini")))
        finally:
            xvfb.stop()

    @unittest.skipUnless(WITH_WINDOW, "built without the window")
    def test_the_window_opens_the_users_own_database(self):
        """An installed window takes a Country.mmdb from the user's data
        folder and names it in its title."""
        app = self.extract("installed-user-database")
        shutil.copy2(TEST_WINDOW, os.path.join(app, "Velmora"))
        data = os.path.join(self.scratch, "user-database-data")
        os.makedirs(os.path.join(data, "velmora"))
        database = os.path.join(data, "velmora", "Country.mmdb")
        shutil.copy2(os.path.join(app, "Country.mmdb"), database)
        xvfb = wd.Xvfb()
        try:
            with read_only(app):
                session = wd.WindowSession(
                    xvfb, os.path.join(app, "Velmora"), [], CLOSE_TOOL,
                    os.path.join(self.scratch, "user-database-session"),
                    installed=True,
                    extra_env={"HOME": os.path.join(self.scratch, "home"),
                               "XDG_CONFIG_HOME": os.path.join(self.scratch, "config2"),
                               "XDG_DATA_HOME": data})
                try:
                    session.start()
                    session.window = session.find_window(
                        wd.MAIN_TITLE + " - " + database)
                    session.request_close()
                    self.assertEqual(session.wait_exit(), 0, session.log())
                finally:
                    session.stop()
        finally:
            xvfb.stop()

    @unittest.skipUnless(WITH_WINDOW, "built without the window")
    def test_desktop_entry(self):
        root = os.path.join(self.scratch, "root")
        run("dpkg-deb", "-x", self.deb, root)
        entry = os.path.join(root, "usr/share/applications/velmora.desktop")
        if shutil.which("desktop-file-validate"):
            run("desktop-file-validate", entry)
        with open(entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertIn("Exec=velmora", lines)
        self.assertIn("Icon=velmora", lines)
        icon = os.path.join(root, "usr/share/icons/hicolor/48x48/apps/velmora.png")
        with open(icon, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


def export_date(path):
    """The "Generated:" date of a tor geoip file's header, as Velmora
    records it."""
    with open(path, encoding="ascii") as f:
        for line in f:
            match = re.match(r"# Generated: (.*\S)", line)
            if match:
                when = email.utils.parsedate_to_datetime(match.group(1))
                return when.strftime("%Y-%m-%d %H:%M:%S UTC")
    raise AssertionError("no export date in " + path)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                     "installing needs root and a mount namespace of its own")
class InstalledPackageTest(unittest.TestCase):
    """The package installed with dpkg into a scratch copy of this system
    (scratch_system.sh: overlays in a private mount namespace), so that
    tor-geoipdb's files can be changed and the trigger run without touching
    the real ones."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="velmora-installed-")
        run("cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
            "-B", cls.scratch, "-G", "DEB")
        cls.deb = os.path.join(cls.scratch, "velmora_%s_amd64.deb" % VERSION)
        cls.system = os.path.join(cls.scratch, "system")
        cls.installed = cls.inside("dpkg", "-i", cls.deb)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @classmethod
    def inside(cls, *args):
        return run(SCRATCH_SYSTEM, cls.system, *args)

    def info(self):
        lines = self.inside("velmora-cli", "info").stdout.splitlines()
        return dict(re.match(r"([^:]+): +(.*)", line).groups() for line in lines)

    def database_hash(self):
        return self.inside("sha256sum", "/opt/velmora/Country.mmdb").stdout.split()[0]

    def change_ranges(self, date, extra_v6_line=None, only_unknown=False):
        """tor-geoipdb's files as a new release might bring them, then the
        dpkg trigger their change fires; what dpkg said."""
        script = ('sed -i "s/^# Generated: .*/# Generated: %s/" %s %s'
                  % (date, GEOIP, GEOIP6))
        if only_unknown:
            script += ' && sed -i "/^[^#]/s/[^,]*$/??/" %s %s' % (GEOIP, GEOIP6)
        if extra_v6_line:
            script += " && echo '%s' >> %s" % (extra_v6_line, GEOIP6)
        self.inside("sh", "-c", script)
        self.inside("dpkg-trigger", "--no-await", GEOIP)
        done = self.inside("dpkg", "--triggers-only", "--pending")
        status = self.inside("dpkg-query", "-W", "-f", "${Status}", "velmora").stdout
        self.assertEqual(status, "install ok installed")
        return done.stdout + done.stderr

    def test_installing_rebuilds_the_database_then_the_trigger_follows_new_ranges(self):
        self.assertIn("Country.mmdb rebuilt", self.installed.stdout)
        info = self.info()
        self.assertEqual(info["Country database"], "/opt/velmora/Country.mmdb")
        self.assertEqual(info["Data of"], export_date(GEOIP))
        self.assertEqual(info["IP versions"], "IPv4 and IPv6")
        self.assertIn("licence CC BY-SA 4.0", info["Description"])
        self.assertEqual(self.inside("velmora-cli", "lookup", "193.0.6.139").stdout,
                         "193.0.6.139\tThe Netherlands\n")

        said = self.change_ranges("Tue, 01 Dec 2026 10:00:00 GMT")
        self.assertIn("Processing triggers for velmora", said)
        self.assertEqual(self.info()["Data of"], "2026-12-01 10:00:00 UTC")

        # A rebuild that makes a file without countries, or fails, keeps the
        # database there. (Each change stays for the next.)
        kept = self.database_hash()
        for changes, reason in (
                ({"only_unknown": True},
                 "the new file does not read as a country database"),
                ({"extra_v6_line": "zzzz::,2001:db8::1,DE"}, "the build failed")):
            with self.subTest(**changes):
                said = self.change_ranges("Wed, 16 Dec 2026 10:00:00 GMT", **changes)
                self.assertIn("was not rebuilt (%s)" % reason, said)
                self.assertEqual(self.database_hash(), kept)
                self.assertEqual(self.info()["Data of"], "2026-12-01 10:00:00 UTC")
        self.assertEqual(self.inside("ls", "/opt/velmora").stdout.split(),
                         ["Country.mmdb", "Country.mmdb.README.txt", "Velmora",
                          "rulepack.json", "velmora-cli"]
                         if WITH_WINDOW else
                         ["Country.mmdb", "Country.mmdb.README.txt",
                          "rulepack.json", "velmora-cli"])


if __name__ == "__main__":
    unittest.main()
