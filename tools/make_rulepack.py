#!/usr/bin/env python3
"""Generates data/rulepack.json, the default rule pack, from data/countries.csv,
data/country-aliases.csv and the public suffix list.

One entry per row of the country table, in table order: its ccTLD plus the
internationalised ccTLDs (in ASCII form) that the public suffix list assigns
to the same country, and an output file named after the country. Then the
fallback entry "Others", the five modes and the aliases.

The output is deterministic: the same inputs always give the same bytes, so
the committed file can be compared with a fresh generation.

Usage: make_rulepack.py [--countries CSV] [--aliases CSV] [--psl FILE]
                        [--output FILE | --check FILE]
Python 3 standard library only.
"""

import argparse
import csv
import io
import json
import os
import re
import sys
import unicodedata

from generated_file import write_or_check

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_COUNTRIES = os.path.join(ROOT, "data", "countries.csv")
DEFAULT_ALIASES = os.path.join(ROOT, "data", "country-aliases.csv")
DEFAULT_PSL = "/usr/share/publicsuffix/public_suffix_list.dat"
DEFAULT_OUTPUT = os.path.join(ROOT, "data", "rulepack.json")

# Kosovo has no ccTLD, but the pack must still name it so that database
# answers get its row and file. Only the fallback may have an empty match,
# so it gets a token under ".invalid", which RFC 6761 keeps out of the DNS
# for good: it can match no real domain.
NO_CCTLD_TOKEN = {"XK": ".xk.invalid"}

FALLBACK = {"name": "Others", "match": "", "file": "Others.txt", "fallback": "no_mx"}

DATASET = {
    "file": "Country.mmdb",
    "edition": "Velmora-Country",
    "sha256": "",
    "built_at": "",
}

DEFAULTS = {
    "address_order": ["A", "AAAA"],
    "mx_preference": "asc",
    "result_dir": "Result_%Y-%m-%d",
    "output_ext": ".txt",
}

MODES = [
    {"id": 0, "key": "mx-domain-tld", "label": "MX > Domain > TLD",
     "order": ["mx", "domain", "tld"], "null_mx": "skip_domain"},
    {"id": 1, "key": "mx", "label": "MX only", "order": ["mx"], "null_mx": "stop"},
    {"id": 2, "key": "domain-tld", "label": "Domain > TLD", "order": ["domain", "tld"]},
    {"id": 3, "key": "tld", "label": "TLD only (no DNS)", "order": ["tld"]},
    {"id": 4, "key": "tld-mx-domain", "label": "TLD > MX > Domain",
     "order": ["tld", "mx", "domain"], "null_mx": "skip_domain"},
]

# Windows refuses these as file names, whatever the extension.
WINDOWS_DEVICE_NAMES = {"con", "prn", "aux", "nul"} | {
    f"{d}{n}" for d in ("com", "lpt") for n in range(1, 10)}

# A comment of the public suffix list's IDN ccTLD block, for example
#   // xn--p1ai ("rf", Russian-Cyrillic) : RU
IDN_COMMENT = re.compile(r"^//\s*(xn--[a-z0-9-]+)\b.*\)\s*:\s*([A-Z]{2})\s*$")


class DataError(Exception):
    """An input file holds something the generator cannot turn into a pack."""


def ascii_lower(text):
    """The loader's case folding: only A to Z become lower case."""
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def read_countries(path):
    """The country table as a list of dicts (iso_code, continent_code, name, cctld)."""
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.DictReader(f))
    if not rows or list(rows[0].keys()) != ["iso_code", "continent_code", "name", "cctld"]:
        raise DataError(f"{path}: expected the columns iso_code,continent_code,name,cctld")
    for row in rows:
        if not re.fullmatch(r"[A-Z]{2}", row["iso_code"]) or not row["name"]:
            raise DataError(f"{path}: bad row {row}")
        if row["cctld"] and not re.fullmatch(r"\.[a-z]{2}", row["cctld"]):
            raise DataError(f"{path}: bad ccTLD {row['cctld']!r} for {row['name']}")
    return rows


def read_aliases(path):
    """The alias table as a list of (from, to); lines starting with # are comments."""
    with open(path, encoding="utf-8", newline="") as f:
        lines = [line for line in f if not line.startswith("#")]
    rows = list(csv.reader(lines))
    if not rows or rows[0] != ["from", "to"]:
        raise DataError(f"{path}: expected the header from,to")
    aliases = []
    for row in rows[1:]:
        if not row:
            continue
        if len(row) != 2 or not row[0] or not row[1]:
            raise DataError(f"{path}: bad alias row {row}")
        aliases.append((row[0], row[1]))
    return aliases


def idn_cctlds(psl_text):
    """Maps an ISO country code to its IDN ccTLDs as A-labels, in list order.

    The ICANN section of the public suffix list gives each IDN ccTLD as a
    Unicode rule, preceded by a comment holding its A-label and ISO code.
    The rule is punycoded here and must equal the comment's A-label, so a
    comment that drifted from its rule stops the generation instead of
    giving a country a wrong token.
    """
    result = {}
    pending = None
    in_icann = False
    for number, raw in enumerate(psl_text.splitlines(), 1):
        line = raw.strip()
        if line.startswith("// ===BEGIN ICANN DOMAINS==="):
            in_icann = True
            continue
        if line.startswith("// ===END ICANN DOMAINS==="):
            break
        if not in_icann:
            continue
        if line.startswith("//"):
            match = IDN_COMMENT.match(line)
            if match and pending is None:
                pending = (match.group(1), match.group(2), number)
            continue
        if not line:
            if pending is not None:
                raise DataError(f"public suffix list line {pending[2]}: comment without a rule")
            continue
        if pending is None:
            continue
        alabel, iso, comment_line = pending
        pending = None
        if "." in line:
            raise DataError(f"public suffix list line {number}: {line!r} is not a TLD")
        if unicodedata.normalize("NFC", line) != line or line.lower() != line:
            raise DataError(f"public suffix list line {number}: {line!r} is not a normalised U-label")
        computed = "xn--" + line.encode("punycode").decode("ascii")
        if computed != alabel:
            raise DataError(
                f"public suffix list line {comment_line}: comment says {alabel} "
                f"but the rule {line!r} is {computed}")
        result.setdefault(iso, []).append("." + alabel)
    if not in_icann:
        raise DataError("public suffix list: no ICANN section")
    return result


def safe_file_name(name):
    """An output file name for a country name, safe on Windows and POSIX.

    ASCII only: accented letters lose their accents ("Türkiye" gives
    "Turkiye.txt") and anything outside a small safe set becomes "_". Files
    are opened under the ANSI code page on Windows, where a letter the code
    page lacks would turn into "?", which no Windows file name may hold.
    """
    decomposed = unicodedata.normalize("NFKD", name)
    stem = "".join(c for c in decomposed if not unicodedata.combining(c))
    stem = re.sub(r"[^A-Za-z0-9 ._,()'&+-]", "_", stem)
    while ".." in stem:
        stem = stem.replace("..", ".")
    stem = stem.strip(" .")
    if not stem or stem.split(".")[0].strip().lower() in WINDOWS_DEVICE_NAMES:
        stem = "_" + stem
    return stem + ".txt"


def build_rulepack(countries, idn, aliases):
    """The rule pack as an ordered dict, ready to render."""
    entries = []
    for row in countries:
        tokens = []
        if row["cctld"]:
            tokens.append(row["cctld"])
        elif row["iso_code"] in NO_CCTLD_TOKEN:
            tokens.append(NO_CCTLD_TOKEN[row["iso_code"]])
        else:
            raise DataError(f"{row['name']} has no ccTLD and no stand-in token")
        tokens.extend(idn.get(row["iso_code"], []))
        entries.append({"name": row["name"], "match": "|".join(tokens),
                        "file": safe_file_name(row["name"])})
    entries.append(dict(FALLBACK))

    names = [e["name"] for e in entries]
    folded_names = {n.casefold() for n in names} | {ascii_lower(n) for n in names}
    seen_files = set()
    for entry in entries:
        key = entry["file"].casefold()
        if key in seen_files:
            raise DataError(f"two countries would share the file {entry['file']}")
        seen_files.add(key)

    seen_from = set()
    alias_list = []
    for source, target in aliases:
        if source.casefold() in folded_names or ascii_lower(source) in folded_names:
            raise DataError(f"alias {source!r} is already a country name")
        if source.casefold() in seen_from:
            raise DataError(f"alias {source!r} is given twice")
        if target not in names:
            raise DataError(f"alias {source!r} points to {target!r}, which is no country name")
        seen_from.add(source.casefold())
        alias_list.append({"from": source, "to": target})

    return {
        "schema": "rules/v1",
        "dataset": dict(DATASET),
        "defaults": dict(DEFAULTS),
        "modes": [dict(m) for m in MODES],
        "entries": entries,
        "aliases": alias_list,
    }


def _one_line(value):
    return json.dumps(value, ensure_ascii=False, separators=(", ", ": "))


def render(pack):
    """The pack as text: two-space indent, one mode, entry or alias a line, LF."""
    out = io.StringIO()
    out.write("{\n")
    out.write(f'  "schema": {_one_line(pack["schema"])},\n')
    out.write(f'  "dataset": {_one_line(pack["dataset"])},\n')
    out.write(f'  "defaults": {_one_line(pack["defaults"])},\n')
    sections = ["modes", "entries", "aliases"]
    for index, section in enumerate(sections):
        out.write(f'  "{section}": [\n')
        items = pack[section]
        for i, item in enumerate(items):
            out.write("    " + _one_line(item) + ("," if i + 1 < len(items) else "") + "\n")
        out.write("  ]" + ("," if index + 1 < len(sections) else "") + "\n")
    out.write("}\n")
    return out.getvalue()


def generate(countries_path=DEFAULT_COUNTRIES, aliases_path=DEFAULT_ALIASES,
             psl_path=DEFAULT_PSL):
    """The rule pack text for the given inputs."""
    with open(psl_path, encoding="utf-8") as f:
        idn = idn_cctlds(f.read())
    pack = build_rulepack(read_countries(countries_path), idn, read_aliases(aliases_path))
    return render(pack)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--countries", default=DEFAULT_COUNTRIES)
    parser.add_argument("--aliases", default=DEFAULT_ALIASES)
    parser.add_argument("--psl", default=DEFAULT_PSL)
    target = parser.add_mutually_exclusive_group()
    target.add_argument("--output", default=DEFAULT_OUTPUT,
                        help="file to write (default: data/rulepack.json)")
    target.add_argument("--check", metavar="FILE",
                        help="compare FILE with a fresh generation instead of writing")
    args = parser.parse_args(argv)
    try:
        text = generate(args.countries, args.aliases, args.psl)
    except (DataError, OSError) as e:
        print(f"make_rulepack: {e}", file=sys.stderr)
        return 1
    return write_or_check(text.encode("utf-8"), args.output, args.check,
                          "make_rulepack")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
