"""Checks the shipped data/rulepack.json and its generator.

The pack must load in the application, so the loader's checks are mirrored
here (first violation, same messages) and run on the committed file; the
pack must also say the right things: every country once, the right TLD
tokens, safe file names, aliases that land on real entries.
"""

import csv
import json
import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import make_rulepack  # noqa: E402

PACK_PATH = os.path.join(ROOT, "data", "rulepack.json")
COUNTRIES_PATH = os.path.join(ROOT, "data", "countries.csv")


def ascii_lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def is_tld_token(token):
    return (len(token.encode("utf-8")) >= 2 and token[0] == "."
            and re.fullmatch(r"[a-z0-9.\-]*", token[1:]) is not None and ".." not in token)


def split_match(match):
    pieces = match.split("|")
    if match.endswith("|"):
        pieces.pop()
    return pieces


def loader_violation(doc):
    """The first message the rule pack loader would report for doc, or None.

    doc is the parsed document; the order of the checks is the loader's:
    entries one by one, dataset, defaults, modes, aliases, then the checks
    over the whole entry list.
    """
    def string(obj, key, default=""):
        value = obj.get(key)
        return value if isinstance(value, str) else default

    if not isinstance(doc, dict):
        return "root must be an object"
    if doc.get("schema") != "rules/v1":
        return "unsupported or missing schema"
    entries = doc.get("entries")
    if not isinstance(entries, list):
        return "entries must be an array"
    if not entries:
        return "entries is empty"
    files = set()
    for entry in entries:
        if not isinstance(entry, dict):
            return "entry must be an object"
        if not isinstance(entry.get("name"), str) or not entry["name"]:
            return "entry.name is missing or empty"
        if not isinstance(entry.get("match"), str):
            return "entry.match is missing"
        if not isinstance(entry.get("file"), str) or not entry["file"]:
            return "entry.file is missing or empty"
        if entry["file"] in files:
            return "duplicate output file: " + entry["file"]
        files.add(entry["file"])
        if "fallback" in entry:
            if not isinstance(entry["fallback"], str):
                return "entry.fallback must be a string"
            if entry["fallback"] not in ("mx", "no_mx"):
                return "unknown fallback: " + entry["fallback"]
        elif entry["match"] == "":
            return "entry with empty match requires fallback"

    if "dataset" in doc:
        dataset = doc["dataset"]
        if not isinstance(dataset, dict):
            return "dataset must be an object"
        sha = string(dataset, "sha256")
        if sha and not re.fullmatch(r"[0-9a-fA-F]{64}", sha):
            return "dataset.sha256 must be 64 hex characters"

    if "defaults" in doc:
        defaults = doc["defaults"]
        if not isinstance(defaults, dict):
            return "defaults must be an object"
        if "address_order" in defaults:
            order = defaults["address_order"]
            if not isinstance(order, list):
                return "address_order must be an array"
            if any(not isinstance(v, str) or not v for v in order):
                return "address_order must contain non-empty strings"
            if any(v not in ("A", "AAAA") for v in order):
                return "defaults.address_order only supports A/AAAA"
        pref = string(defaults, "mx_preference")
        if pref and pref not in ("asc", "desc"):
            return "defaults.mx_preference must be asc or desc"
        result_dir = string(defaults, "result_dir")
        if result_dir and (".." in result_dir or ":" in result_dir or result_dir[0] in "/\\"):
            return "invalid defaults.result_dir: " + result_dir

    modes = doc.get("modes")
    if not isinstance(modes, list) or not modes:
        return "modes is missing or empty"
    ids, keys = set(), set()
    for mode in modes:
        if not isinstance(mode, dict):
            return "mode entry must be an object"
        mode_id = mode.get("id")
        if isinstance(mode_id, bool) or not isinstance(mode_id, (int, float)):
            mode_id = -1
        elif not -2**31 <= mode_id < 2**31:
            mode_id = -2**31
        else:
            mode_id = int(mode_id)
        if mode_id < 0:
            return "mode.id is missing or negative"
        if not string(mode, "key") or not string(mode, "label"):
            return "mode.key or mode.label is missing"
        null_mx = string(mode, "null_mx", "stop")
        if null_mx not in ("skip_domain", "continue", "stop"):
            return "unknown mode.null_mx: " + null_mx
        order = mode.get("order", [])
        if not isinstance(order, list):
            return "order must be an array"
        if any(not isinstance(v, str) or not v for v in order):
            return "order must contain non-empty strings"
        if not order:
            return "mode.order is missing or empty"
        for i, name in enumerate(order):
            if name not in ("mx", "domain", "tld"):
                return "unknown resolver in mode.order: " + name
            if name in order[:i]:
                return "duplicate resolver in mode.order: " + name
        if mode_id in ids:
            return "duplicate mode.id"
        if mode["key"] in keys:
            return "duplicate mode.key: " + mode["key"]
        ids.add(mode_id)
        keys.add(mode["key"])

    if "aliases" in doc:
        aliases = doc["aliases"]
        if not isinstance(aliases, list):
            return "aliases must be an array"
        froms = set()
        for alias in aliases:
            if not isinstance(alias, dict):
                return "alias entry must be an object"
            source, target = string(alias, "from"), string(alias, "to")
            if not source or not target:
                return "alias.from and alias.to must be non-empty"
            if ascii_lower(source) in froms:
                return "duplicate alias.from: " + source
            froms.add(ascii_lower(source))

    if len(entries) > 1024:
        return "too many rule entries"
    names, tokens, fallbacks = set(), set(), []
    for position, entry in enumerate(entries):
        if ascii_lower(entry["name"]) in names:
            return "duplicate country name: " + entry["name"]
        names.add(ascii_lower(entry["name"]))
        if any(c in entry["file"] for c in "/\\:") or ".." in entry["file"]:
            return "invalid output file name: " + entry["file"]
        if entry["match"]:
            for token in split_match(entry["match"]):
                if not is_tld_token(token):
                    return "invalid TLD match token: " + token
                if token in tokens:
                    return "duplicate TLD match token: " + token
                tokens.add(token)
            if entry["match"].endswith("|"):
                return "empty TLD token in match: " + entry["match"]
        else:
            fallbacks.append(position)
    if len(fallbacks) != 1:
        return "exactly one fallback entry (empty match) is required"
    if fallbacks[0] != len(entries) - 1:
        return "fallback entry must be the last entry"
    return None


def load_pack():
    with open(PACK_PATH, "rb") as f:
        raw = f.read()
    return raw, json.loads(raw.decode("utf-8"))


def load_countries():
    with open(COUNTRIES_PATH, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


class LoaderMirrorTest(unittest.TestCase):
    """The mirror must catch what the loader catches, or it proves nothing."""

    def test_reports_the_loaders_first_violation(self):
        good_entries = [{"name": "Germany", "match": ".de", "file": "Germany.txt"},
                        {"name": "Others", "match": "", "file": "Others.txt", "fallback": "no_mx"}]
        good_modes = [{"id": 0, "key": "k", "label": "L", "order": ["tld"]}]

        def doc(**changes):
            d = {"schema": "rules/v1", "entries": good_entries, "modes": good_modes}
            d.update(changes)
            return d

        cases = [
            (doc(), None),
            (doc(schema="Rules/v1"), "unsupported or missing schema"),
            (doc(entries=[{"name": "Others", "match": "", "file": "o.txt"}]),
             "entry with empty match requires fallback"),
            (doc(entries=[good_entries[1], good_entries[0]]), "fallback entry must be the last entry"),
            (doc(entries=[{"name": "A", "match": ".DE", "file": "a.txt"}, good_entries[1]]),
             "invalid TLD match token: .DE"),
            (doc(entries=[{"name": "A", "match": ".de|", "file": "a.txt"}, good_entries[1]]),
             "empty TLD token in match: .de|"),
            (doc(entries=[{"name": "A", "match": ".de", "file": "a.txt"},
                          {"name": "a", "match": ".at", "file": "b.txt"}, good_entries[1]]),
             "duplicate country name: a"),
            (doc(entries=[{"name": "A", "match": ".de", "file": "c:x.txt"}, good_entries[1]]),
             "invalid output file name: c:x.txt"),
            (doc(modes=[{"id": 0, "key": "k", "label": "L", "order": ["mx", "mx"]}]),
             "duplicate resolver in mode.order: mx"),
            (doc(aliases=[{"from": "UK", "to": "x"}, {"from": "uk", "to": "y"}]),
             "duplicate alias.from: uk"),
            (doc(dataset={"sha256": "abc"}), "dataset.sha256 must be 64 hex characters"),
        ]
        for document, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(loader_violation(document), expected)


class ShippedRulePackTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.raw, cls.pack = load_pack()
        cls.countries = load_countries()
        cls.entries = cls.pack["entries"]
        cls.by_name = {e["name"]: e for e in cls.entries}

    def test_committed_file_equals_a_fresh_generation(self):
        first = make_rulepack.generate()
        self.assertEqual(first, make_rulepack.generate(), "generation is not deterministic")
        self.assertEqual(self.raw, first.encode("utf-8"),
                         "data/rulepack.json is stale: run tools/make_rulepack.py")

    def test_passes_every_loader_check(self):
        self.assertIsNone(loader_violation(self.pack))

    def test_is_plain_utf8_text(self):
        self.assertFalse(self.raw.startswith(b"\xef\xbb\xbf"), "a byte-order mark fails the loader")
        self.assertNotIn(b"\\u", self.raw)
        self.assertNotIn(b"\r", self.raw)
        self.assertIn("Türkiye".encode("utf-8"), self.raw)

    def test_every_country_of_the_table_once_in_table_order(self):
        self.assertEqual([e["name"] for e in self.entries[:-1]],
                         [row["name"] for row in self.countries])
        self.assertEqual(self.entries[-1],
                         {"name": "Others", "match": "", "file": "Others.txt", "fallback": "no_mx"})
        self.assertTrue(all("fallback" not in e for e in self.entries[:-1]))

    def test_each_country_starts_with_its_cctld(self):
        for row in self.countries:
            first = split_match(self.by_name[row["name"]]["match"])[0]
            with self.subTest(country=row["name"]):
                self.assertEqual(first, row["cctld"] or ".xk.invalid")

    def test_tokens_are_valid_and_unique(self):
        seen = set()
        for entry in self.entries[:-1]:
            for token in split_match(entry["match"]):
                with self.subTest(token=token):
                    self.assertTrue(is_tld_token(token))
                    self.assertTrue(token.isascii() and token == token.lower())
                    self.assertNotIn(token, seen)
                    seen.add(token)

    def test_known_internationalised_cctlds(self):
        expected = [
            ("рф", "Russia"), ("中国", "China"), ("中國", "China"), ("香港", "Hong Kong"),
            ("ελ", "Greece"), ("бг", "Bulgaria"), ("қаз", "Kazakhstan"), ("срб", "Serbia"),
            ("укр", "Ukraine"), ("مصر", "Egypt"), ("السعودية", "Saudi Arabia"),
            ("한국", "South Korea"), ("台灣", "Taiwan"), ("台湾", "Taiwan"),
        ]
        for tld, country in expected:
            token = "." + tld.encode("idna").decode("ascii")
            with self.subTest(tld=tld):
                self.assertIn(token, split_match(self.by_name[country]["match"]))
        # .рф must be the Russian one exactly, not merely some xn-- token.
        self.assertEqual(self.by_name["Russia"]["match"], ".ru|.xn--p1ai")
        all_tokens = {t for e in self.entries for t in split_match(e["match"]) if e["match"]}
        self.assertNotIn("." + "ею".encode("idna").decode("ascii"), all_tokens,
                         ".ею belongs to the EU, which is no country")

    def test_file_names_are_safe_everywhere(self):
        seen = set()
        for entry in self.entries:
            name = entry["file"]
            with self.subTest(file=name):
                self.assertRegex(name, r"^[A-Za-z0-9 ._,()'&+-]+\.txt$")
                self.assertNotIn("..", name)
                self.assertNotIn(name.split(".")[0].strip().lower(),
                                 make_rulepack.WINDOWS_DEVICE_NAMES)
                self.assertNotIn(name.lower(), seen)
                seen.add(name.lower())

    def test_aliases_land_on_entries_and_shadow_none(self):
        names = {e["name"] for e in self.entries}
        folded_names = {n.casefold() for n in names}
        seen = set()
        for alias in self.pack["aliases"]:
            with self.subTest(alias=alias["from"]):
                self.assertIn(alias["to"], names)
                self.assertNotIn(alias["from"].casefold(), folded_names)
                self.assertNotIn(alias["from"].casefold(), seen)
                seen.add(alias["from"].casefold())

    def test_common_other_spellings_are_aliased(self):
        aliases = {a["from"]: a["to"] for a in self.pack["aliases"]}
        expected = {
            "Czech Republic": "Czechia", "Turkey": "Türkiye", "Netherlands": "The Netherlands",
            "Russian Federation": "Russia", "Korea, Republic of": "South Korea",
            "Iran, Islamic Republic of": "Iran", "Viet Nam": "Vietnam",
            "United States of America": "United States",
            "Bolivia, Plurinational State of": "Bolivia",
            "Taiwan, Province of China": "Taiwan", "Macedonia": "North Macedonia",
            "Swaziland": "Eswatini", "Côte d'Ivoire": "Ivory Coast",
        }
        for source, target in expected.items():
            with self.subTest(source=source):
                self.assertEqual(aliases.get(source), target)

    def test_modes(self):
        self.assertEqual(
            [(m["id"], m["key"], m["label"], m["order"], m.get("null_mx", "stop"))
             for m in self.pack["modes"]],
            [(0, "mx-domain-tld", "MX > Domain > TLD", ["mx", "domain", "tld"], "skip_domain"),
             (1, "mx", "MX only", ["mx"], "stop"),
             (2, "domain-tld", "Domain > TLD", ["domain", "tld"], "stop"),
             (3, "tld", "TLD only (no DNS)", ["tld"], "stop"),
             (4, "tld-mx-domain", "TLD > MX > Domain", ["tld", "mx", "domain"], "skip_domain")])


class GeneratorTest(unittest.TestCase):

    PSL = """// ===BEGIN ICANN DOMAINS===
ru

// xn--p1ai ("rf", Russian-Cyrillic) : RU
// https://cctld.ru/
рф

// xn--e1a4c ("eu", Cyrillic) : EU
ею

// xn--11b4c3d : 2015-01-15 VeriSign Sarl
कॉम
// ===END ICANN DOMAINS===
// ===BEGIN PRIVATE DOMAINS===
// xn--fiqs8s ("Zhongguo/China", Chinese, Simplified) : CN
中国
"""

    def test_idn_cctlds_come_from_the_icann_comments(self):
        self.assertEqual(make_rulepack.idn_cctlds(self.PSL),
                         {"RU": [".xn--p1ai"], "EU": [".xn--e1a4c"]})

    def test_a_comment_that_disagrees_with_its_rule_stops_generation(self):
        broken = self.PSL.replace("xn--p1ai (", "xn--p1aj (")
        with self.assertRaisesRegex(make_rulepack.DataError, "xn--p1aj"):
            make_rulepack.idn_cctlds(broken)

    def test_safe_file_name(self):
        cases = [
            ("Germany", "Germany.txt"),
            ("Türkiye", "Turkiye.txt"),
            ("Åland Islands", "Aland Islands.txt"),
            ("São Tomé and Príncipe", "Sao Tome and Principe.txt"),
            ("Bonaire, Sint Eustatius and Saba", "Bonaire, Sint Eustatius and Saba.txt"),
            ("U.S. Virgin Islands", "U.S. Virgin Islands.txt"),
            ("a/b\\c:d*e?f", "a_b_c_d_e_f.txt"),
            ("..x..", "x.txt"),
            ("CON", "_CON.txt"),
            ("Lpt1", "_Lpt1.txt"),
            ("中国", "__.txt"),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(make_rulepack.safe_file_name(name), expected)

    def test_bad_aliases_are_refused(self):
        countries = [{"iso_code": "DE", "continent_code": "EU", "name": "Germany", "cctld": ".de"},
                     {"iso_code": "AT", "continent_code": "EU", "name": "Austria", "cctld": ".at"}]
        cases = [
            ([("germany", "Austria")], "already a country name"),
            ([("Others", "Austria")], "already a country name"),
            ([("Deutschland", "Germany"), ("DEUTSCHLAND", "Germany")], "given twice"),
            ([("Deutschland", "germany")], "no country name"),
        ]
        for aliases, message in cases:
            with self.subTest(aliases=aliases):
                with self.assertRaisesRegex(make_rulepack.DataError, message):
                    make_rulepack.build_rulepack(countries, {}, aliases)

    def test_names_that_share_a_file_are_refused(self):
        countries = [{"iso_code": "AA", "continent_code": "EU", "name": "Curaçao", "cctld": ".aa"},
                     {"iso_code": "BB", "continent_code": "EU", "name": "Curacao", "cctld": ".bb"}]
        with self.assertRaisesRegex(make_rulepack.DataError, "share the file"):
            make_rulepack.build_rulepack(countries, {}, [])


if __name__ == "__main__":
    unittest.main()
