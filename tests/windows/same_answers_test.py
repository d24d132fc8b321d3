"""velmora-cli (Linux) and velmora-cli.exe (Windows, under Wine) give the same
answers: for the same app folder content and list, the same standard output,
byte for byte, the same exit status and the same result files.

Run by tools/test-windows.sh, which sets:
  VELMORA_LINUX_CLI    the Linux build's velmora-cli
  VELMORA_WINDOWS_CLI  the Windows build's velmora-cli.exe
  VELMORA_WINE_RUN     tools/wine-run.sh
  VELMORA_DATA_DIR     a folder with rulepack.json and Country.mmdb
  VELMORA_TEST_MMDB    the test fixture database (for the DNS zone's addresses)
"""

import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
LINUX_CLI = os.environ["VELMORA_LINUX_CLI"]
WINDOWS_CLI = os.environ["VELMORA_WINDOWS_CLI"]
WINE_RUN = os.environ["VELMORA_WINE_RUN"]
DATA_DIR = pathlib.Path(os.environ["VELMORA_DATA_DIR"])
TEST_MMDB = pathlib.Path(os.environ["VELMORA_TEST_MMDB"])
EXAMPLE_LIST = ROOT / "data" / "example-mail-list.txt"

# Names of the loopback test zone, each asked for in every DNS mode, and
# some that are not there at all.
ZONE_NAMES = [
    "mixed", "nullmx", "halfnull", "host", "v4only", "v6only", "textonly",
    "alias", "chain1", "big", "brief", "deadnull", "mailalias", "nocountry",
    "nullhost", "order", "second", "turkish", "twoaddr", "v4none", "v6first",
    "missing", "nowhere",
]


def windows_path(path):
    out = subprocess.run([WINE_RUN, "winepath", "-w", str(path)], check=True,
                         capture_output=True, text=True).stdout
    return out.strip()


class SameAnswersTest(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="velmora-same-"))

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def app_folder(self, name, database):
        folder = pathlib.Path(tempfile.mkdtemp(prefix=name + "-", dir=self.scratch))
        shutil.copy(DATA_DIR / "rulepack.json", folder / "rulepack.json")
        shutil.copy(database, folder / "Country.mmdb")
        return folder

    def run_both(self, args, database, list_path=None):
        """Runs the same command on both builds, each with its own copy of the
        app folder; returns both (exit status, stdout, result files)."""
        results = []
        for name, command, convert in (
                ("linux", [LINUX_CLI], str),
                ("windows", [WINE_RUN, WINDOWS_CLI], windows_path)):
            folder = self.app_folder(name, database)
            full = command + ["--app-dir", convert(folder)] + list(args)
            if list_path is not None:
                full.append(convert(list_path))
            done = subprocess.run(full, capture_output=True, timeout=300,
                                  stdin=subprocess.DEVNULL)
            files = {}
            for result_dir in folder.glob("Result_*"):
                # The output files; the run's journal folder holds paths
                # and times of its own system.
                for file in sorted(result_dir.iterdir()):
                    if file.is_file():
                        files[file.name] = file.read_bytes()
            results.append((done.returncode, done.stdout, files, done.stderr))
        return results

    def assert_same(self, results):
        (linux_code, linux_out, linux_files, linux_err), \
            (windows_code, windows_out, windows_files, windows_err) = results
        self.assertEqual(windows_code, linux_code,
                         (linux_err.decode(errors="replace"),
                          windows_err.decode(errors="replace")))
        self.assertEqual(windows_out, linux_out)
        self.assertEqual(sorted(windows_files), sorted(linux_files))
        for name, content in linux_files.items():
            self.assertEqual(windows_files[name], content, name)

    def test_commands_without_dns(self):
        database = DATA_DIR / "Country.mmdb"
        for args in (["check-rules"], ["modes"],
                     ["lookup", "2a01:4f8::1", "193.0.6.139", "10.0.0.1", "nonsense"],
                     ["resolve", "--mode", "3", "example.de", "b.co.uk", "x.com"],
                     # Domains written in their own script, through the
                     # Windows code page before their conversion.
                     ["resolve", "--mode", "3", "пример.рф", "ПРИМЕР.РФ",
                      "例子.中国", "Bücher.DE", "😀.рф"]):
            with self.subTest(args=args):
                results = self.run_both(args, database)
                self.assert_same(results)
                self.assertTrue(results[0][1], "no output to compare")

    def test_info_apart_from_paths(self):
        """info --json: the same document, but for the folders and paths,
        which are each system's own."""
        results = self.run_both(["--dns-server", "192.0.2.53", "info", "--json"],
                                DATA_DIR / "Country.mmdb")
        documents = []
        for code, out, _, err in results:
            self.assertEqual(code, 0, err.decode(errors="replace"))
            document = json.loads(out)
            self.assertTrue(document["folders"]["app_writable"])
            del document["folders"]
            del document["rule_pack"]["path"]
            del document["country_database"]["path"]
            documents.append(document)
        self.assertEqual(documents[1], documents[0])
        database = documents[0]["country_database"]
        self.assertEqual(database["fields"], "names")
        self.assertEqual(database["ip_versions"], [4, 6])
        self.assertIsNotNone(database["data_date"])

    def test_example_list_in_tld_mode(self):
        results = self.run_both(
            ["sort", "--mode", "3", "--threads", "1", "--delay-ms", "0"],
            DATA_DIR / "Country.mmdb", EXAMPLE_LIST)
        self.assert_same(results)
        self.assertEqual(results[0][0], 0)
        table = results[0][1].decode()
        self.assertTrue(table.startswith("Country\tCount\tPercent\n"), table)
        self.assertNotIn("\r", table)
        self.assertGreater(len(results[0][2]), 60)  # one file per country

    def test_dns_modes_against_the_loopback_server(self):
        port = os.environ.get("VELMORA_TEST_DNS_PORT")
        if not port:
            self.skipTest("no loopback DNS server (VELMORA_TEST_DNS_PORT)")
        lines = []
        for name in ZONE_NAMES:
            lines.append(f"user@{name}.velmora.test")
            lines.append(f'"Name",user.two@{name}.velmora.test,"x"')
        lines.append("user@present.short.test")
        # Every spelling of the zone's пример.рф, and domains with no ASCII
        # form: not UTF-8, an emoji.
        lines += ["user@пример.рф", "user@ПРИМЕР.РФ", "user@xn--e1afmkfd.xn--p1ai",
                  "Имя,user@Пример.рф,x", "user@😀.рф"]
        mail_list = self.scratch / "zone-list.txt"
        mail_list.write_bytes(("\n".join(lines) + "\n").encode()
                              + b"user@b\xff\xfe.xn--p1ai\n")
        for mode in ("0", "1", "2", "4"):
            with self.subTest(mode=mode):
                results = self.run_both(
                    ["--dns-server", f"127.0.0.1:{port}", "sort", "--mode", mode,
                     "--threads", "1", "--delay-ms", "0"],
                    TEST_MMDB, mail_list)
                self.assert_same(results)
                self.assertEqual(results[0][0], 0)
                # One thread: the order of the table's rows and of the
                # records follows the list. The zone's addresses have
                # countries: DNS did answer.
                self.assertIn(b"Germany", results[0][1])


if __name__ == "__main__":
    unittest.main()
