"""Checks the shipped example mail list: reproducible, made of invented
addresses only, and useful for a sort without network, that is, its country
addresses really meet a TLD token of the shipped rule pack."""

import json
import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import make_example_list  # noqa: E402

LIST_PATH = os.path.join(ROOT, "data", "example-mail-list.txt")
PACK_PATH = os.path.join(ROOT, "data", "rulepack.json")
GENERIC_DOMAINS = ("example.com", "example.org", "example.net")


def extract_address(line):
    """The address a sort takes from a trimmed line (empty when none)."""
    if "," not in line:
        return line
    for field in line.split(","):
        if field and "@" in field:
            return field.replace('"', "")
    return ""


def tld_country(domain, tld_matches):
    """The first (token, country) whose token ends the domain, ignoring case."""
    for token, country in tld_matches:
        if domain.lower().endswith(token):
            return country
    return None


class ExampleListTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        with open(LIST_PATH, "rb") as f:
            cls.raw = f.read()
        cls.lines = cls.raw.decode("utf-8").split("\n")
        with open(PACK_PATH, encoding="utf-8") as f:
            pack = json.load(f)
        cls.tld_matches = [(token, e["name"]) for e in pack["entries"] if e["match"]
                           for token in e["match"].split("|")]
        cls.addresses = [a for a in (extract_address(line.strip()) for line in cls.lines)
                         if "@" in a]

    def test_committed_file_equals_a_fresh_generation(self):
        self.assertEqual(self.raw, make_example_list.render().encode("utf-8"),
                         "data/example-mail-list.txt is stale: run tools/make_example_list.py")

    def test_every_domain_is_invented(self):
        for address in self.addresses:
            domain = address.split("@", 1)[1].lower()
            with self.subTest(address=address):
                self.assertTrue(domain in GENERIC_DOMAINS
                                or domain.endswith(tuple("." + d for d in GENERIC_DOMAINS))
                                or "-example." in domain
                                or (domain.startswith("xn--") and domain.count(".") == 1),
                                "not a marked example domain")

    def test_country_addresses_meet_a_token_and_generic_ones_none(self):
        countries = set()
        generic = 0
        for address in self.addresses:
            domain = address.split("@", 1)[1]
            country = tld_country(domain, self.tld_matches)
            with self.subTest(address=address):
                if domain.lower().endswith(GENERIC_DOMAINS):
                    self.assertIsNone(country)
                    generic += 1
                else:
                    self.assertIsNotNone(country, "its TLD is in no entry")
                    countries.add(country)
        self.assertGreaterEqual(len(self.addresses), 300)
        self.assertGreaterEqual(len(countries), 60)
        self.assertGreaterEqual(generic, 20)
        self.assertIn("Russia", countries, "the IDN ccTLD .xn--p1ai is exercised")

    def test_holds_csv_records_junk_and_blank_lines(self):
        self.assertTrue(any(line.startswith(',"') and "@" in line for line in self.lines))
        self.assertTrue(any(line.startswith('"') and '","' in line for line in self.lines))
        self.assertTrue(any(line and "@" not in line for line in self.lines))
        self.assertGreaterEqual(self.lines.count(""), 3)
        self.assertEqual(len(self.addresses), len(set(a.lower() for a in self.addresses)),
                         "addresses repeat")


if __name__ == "__main__":
    unittest.main()
