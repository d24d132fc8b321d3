"""Checks the Debian package as a user gets it: what it installs where, what
it depends on, and that the installed programs work from a folder nobody may
write to. The package is made afresh from the build by CPack."""

import contextlib
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ["VELMORA_BUILD_DIR"]
VERSION = os.environ["VELMORA_VERSION"]
WITH_WINDOW = os.environ.get("VELMORA_WITH_WINDOW") == "1"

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
                executable = path.startswith("./opt/velmora/V") or path.endswith("/velmora-cli")
                self.assertEqual(mode, "-rwxr-xr-x" if executable else "-rw-r--r--", path)

    def test_control_fields(self):
        fields = run("dpkg-deb", "-f", self.deb, "Package", "Version",
                     "Architecture", "Depends").stdout
        control = dict(line.split(": ", 1) for line in fields.splitlines())
        self.assertEqual(control["Package"], "velmora")
        self.assertEqual(control["Version"], VERSION)
        self.assertEqual(control["Architecture"], "amd64")
        depends = control["Depends"]
        for library in ("libc6", "libc-ares2", "libmaxminddb0", "libstdc++6"):
            self.assertIn(library, depends)
        if WITH_WINDOW:
            self.assertIn("libwxgtk3.2", depends)

    def test_runs_from_a_read_only_folder(self):
        root = os.path.join(self.scratch, "installed")
        run("dpkg-deb", "-x", self.deb, root)
        app = os.path.join(root, "opt", "velmora")
        with read_only(app):
            with self.assertRaises(OSError):
                open(os.path.join(app, "probe"), "w").close()
            result = run(os.path.join(app, "velmora-cli"), "check-rules")
            self.assertRegex(result.stdout, r"^OK: \d+ entries, \d+ modes, \d+ aliases\n$")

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


if __name__ == "__main__":
    unittest.main()
