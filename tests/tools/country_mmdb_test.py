"""Checks the Country.mmdb that the build made from tor-geoipdb's ranges.

Ranges are picked from the source files themselves (the first routable
range of each chosen code), and the database is read with libmaxminddb's
mmdblookup at the first, middle and last address of each range.

VELMORA_COUNTRY_MMDB names the database; VELMORA_GEOIP_V4 and
VELMORA_GEOIP_V6 the source files (defaults: tor-geoipdb's).
"""

import csv
import email.utils
import ipaddress
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATABASE = os.environ.get("VELMORA_COUNTRY_MMDB", os.path.join(ROOT, "build", "Country.mmdb"))
GEOIP_V4 = os.environ.get("VELMORA_GEOIP_V4", "/usr/share/tor/geoip")
GEOIP_V6 = os.environ.get("VELMORA_GEOIP_V6", "/usr/share/tor/geoip6")
MAKE_COUNTRY_MMDB = os.path.join(ROOT, "tools", "make_country_mmdb.pl")
COUNTRIES_CSV = os.path.join(ROOT, "data", "countries.csv")

NOT_FOUND = object()


def lookup(address, *path):
    """The string at path in address's record, NOT_FOUND when no record
    covers the address, None when the record has nothing at path."""
    done = subprocess.run(["mmdblookup", "--file", DATABASE, "--ip", address, *path],
                          capture_output=True)
    if b"Could not find an entry" in done.stderr + done.stdout:
        return NOT_FOUND
    if done.returncode != 0:
        return None
    match = re.search(rb'"(.*)" <utf8_string>', done.stdout)
    return match.group(1).decode("utf-8") if match else None


def read_ranges(path, is_v6):
    """(first, last, code) of each line, the addresses as ipaddress objects
    made on demand by first_routable."""
    ranges = []
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            first, last, code = line.strip().split(",")
            ranges.append((first, last, code))
    return ranges, is_v6


def first_routable(source, code):
    ranges, is_v6 = source
    for first, last, range_code in ranges:
        if range_code != code:
            continue
        if is_v6:
            first, last = ipaddress.IPv6Address(first), ipaddress.IPv6Address(last)
        else:
            first, last = ipaddress.IPv4Address(int(first)), ipaddress.IPv4Address(int(last))
        if first.is_global and last.is_global:
            return first, last
    raise AssertionError(f"no routable range with code {code} in the source data")


def description(database):
    done = subprocess.run(["mmdblookup", "--file", database, "--verbose", "--ip", "127.0.0.1"],
                          capture_output=True, text=True)
    match = re.search(r"Description:\n\s+en:\s+(.*)\n", done.stdout)
    return match.group(1) if match else None


def export_date(path):
    """The "Generated:" line of a tor geoip file's header as
    YYYY-MM-DD HH:MM:SS UTC."""
    with open(path, encoding="ascii") as f:
        for line in f:
            match = re.match(r"# Generated: (.*\S)", line)
            if match:
                when = email.utils.parsedate_to_datetime(match.group(1))
                return when.strftime("%Y-%m-%d %H:%M:%S UTC")
    return None


def probes(first, last):
    middle = type(first)((int(first) + int(last)) // 2)
    return [str(first), str(middle), str(last)]


class CountryDatabaseTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(DATABASE):
            raise AssertionError(f"{DATABASE} is missing: build the project first")
        with open(os.path.join(ROOT, "data", "countries.csv"), encoding="utf-8", newline="") as f:
            cls.countries = {row["iso_code"]: row for row in csv.DictReader(f)}
        cls.v4 = read_ranges(GEOIP_V4, False)
        cls.v6 = read_ranges(GEOIP_V6, True)

    def check_country(self, address, iso_code):
        row = self.countries[iso_code]
        self.assertEqual(lookup(address, "country", "names", "en"), row["name"])
        self.assertEqual(lookup(address, "country", "iso_code"), iso_code)
        self.assertEqual(lookup(address, "continent", "code"), row["continent_code"])

    def test_ipv4_ranges_give_their_country(self):
        # Türkiye, Curaçao and Réunion check that non-ASCII names are stored as UTF-8.
        for code in ["DE", "JP", "BR", "ZA", "US", "AU", "TR", "CW", "RE"]:
            first, last = first_routable(self.v4, code)
            for address in probes(first, last):
                with self.subTest(code=code, address=address):
                    self.check_country(address, code)

    def test_ipv6_ranges_give_their_country(self):
        for code in ["DE", "JP", "BR", "US", "FR", "IN"]:
            first, last = first_routable(self.v6, code)
            for address in probes(first, last):
                with self.subTest(code=code, address=address):
                    self.check_country(address, code)

    def test_ipv4_is_also_reached_through_ipv6_forms(self):
        first, _ = first_routable(self.v4, "DE")
        mapped = f"::ffff:{first}"
        six_to_four = "2002:{:04x}:{:04x}::1".format(int(first) >> 16, int(first) & 0xFFFF)
        for address in [mapped, six_to_four]:
            with self.subTest(address=address):
                self.check_country(address, "DE")

    def test_uk_code_is_read_as_gb(self):
        first, last = first_routable(self.v4, "UK")
        self.check_country(str(first), "GB")

    def test_unknown_and_regional_codes_get_no_country(self):
        for ranges, code in [(self.v4, "??"), (self.v6, "??"), (self.v4, "EU"),
                             (self.v6, "EU"), (self.v4, "AP")]:
            first, last = first_routable(ranges, code)
            for address in probes(first, last):
                with self.subTest(code=code, address=address):
                    self.assertIs(lookup(address, "country", "names", "en"), NOT_FOUND)

    def test_private_addresses_are_not_found(self):
        for address in ["10.1.2.3", "192.168.0.1", "127.0.0.1", "fd00::1"]:
            with self.subTest(address=address):
                self.assertIs(lookup(address, "country", "names", "en"), NOT_FOUND)

    def test_description_records_the_export_date_and_licence(self):
        text = description(DATABASE)
        date = export_date(GEOIP_V4)
        self.assertIsNotNone(date, "the source has a header")
        self.assertIn("data of " + date + ",", text)
        self.assertIn("licence CC BY-SA 4.0", text)
        self.assertIn("IPFire Project", text)

    def test_metadata(self):
        done = subprocess.run(["mmdblookup", "--file", DATABASE, "--verbose", "--ip", "127.0.0.1"],
                              capture_output=True, text=True)
        self.assertRegex(done.stdout, r"IP version:\s+IPv6")
        self.assertRegex(done.stdout, r"Type:\s+Velmora-Country")


class MadeFromSmallSourcesTest(unittest.TestCase):
    """make_country_mmdb.pl on sources written here: the header it reads and
    the layouts it writes."""

    HEADER = ("# Location Database Export\n#\n"
              "# Generated: Tue, 01 Dec 2026 10:00:00 GMT\n"
              "# Vendor:    Example Vendor\n# License:   CC0\n#\n")

    def make(self, header, layout=None, v6_header=None):
        folder = tempfile.mkdtemp(prefix="velmora-mmdb-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        v4 = os.path.join(folder, "geoip")
        v6 = os.path.join(folder, "geoip6")
        with open(v4, "w") as f:
            f.write(header + "3238002688,3238002943,DE\n")  # 193.0.0.0/24
        with open(v6, "w") as f:
            f.write((header if v6_header is None else v6_header) +
                    "2a01:4f8::,2a01:4f8:ffff:ffff:ffff:ffff:ffff:ffff,DE\n")
        database = os.path.join(folder, "Country.mmdb")
        args = ["perl", MAKE_COUNTRY_MMDB] + (["--layout", layout] if layout else [])
        done = subprocess.run(args + [COUNTRIES_CSV, v4, v6, database],
                              capture_output=True, text=True, check=True)
        return database, done.stdout

    def test_the_header_gives_date_vendor_and_licence(self):
        database, _ = self.make(self.HEADER)
        self.assertEqual(description(database),
                         "Velmora country database from Debian's tor-geoipdb "
                         "(Example Vendor Location Database Export), data of "
                         "2026-12-01 10:00:00 UTC, licence CC0")

    def test_the_older_date_when_the_files_differ(self):
        newer = self.HEADER.replace("Tue, 01 Dec 2026", "Wed, 02 Dec 2026")
        database, said = self.make(newer, v6_header=self.HEADER)
        self.assertIn("data of 2026-12-01 10:00:00 UTC", description(database))
        self.assertIn("different dates", said)

    def test_no_header_records_no_date(self):
        database, said = self.make("")
        self.assertNotIn("data of", description(database))
        self.assertIn("give no export date", said)

    def test_layouts(self):
        for layout, path, value, strings in (
                ("names", ["country", "names", "en"], "Germany", {"Germany", "DE", "EU"}),
                ("iso_code", ["country", "iso_code"], "DE", {"DE"}),
                ("country_code", ["country_code"], "DE", {"DE"})):
            with self.subTest(layout=layout):
                database, _ = self.make(self.HEADER, layout)
                for address in ("193.0.0.1", "2a01:4f8::1"):
                    done = subprocess.run(["mmdblookup", "--file", database, "--ip", address],
                                          capture_output=True, text=True, check=True)
                    # That field and nothing else of a country.
                    self.assertEqual(set(re.findall(r'"(.*)" <utf8_string>', done.stdout)),
                                     strings, done.stdout)
                    self.assertEqual(lookup_in(database, address, *path), value)


def lookup_in(database, address, *path):
    done = subprocess.run(["mmdblookup", "--file", database, "--ip", address, *path],
                          capture_output=True, text=True)
    match = re.search(r'"(.*)" <utf8_string>', done.stdout)
    return match.group(1) if match else None


if __name__ == "__main__":
    unittest.main()
