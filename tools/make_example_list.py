#!/usr/bin/env python3
"""Generates data/example-mail-list.txt, the example mail list shipped with
Velmora: a few hundred invented addresses across many countries' top-level
domains, some generic .com/.org/.net ones, CSV records holding an address,
a few lines without any address and some blank lines.

Every domain is invented and marked as such: country domains are
"<word>-example.<tld>" and the generic ones sit under example.com,
example.org and example.net, which are reserved for documentation. No
address belongs to a real person.

The output depends on nothing but this file: the same bytes every run.
Usage: make_example_list.py [--output FILE | --check FILE]
"""

import argparse
import hashlib
import os
import sys

from generated_file import write_or_check

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_OUTPUT = os.path.join(ROOT, "data", "example-mail-list.txt")

# (country suffix, number of addresses). The suffix is what follows the
# invented second-level name, so ".co.uk" and ".com.au" show that the top
# label decides. Weights give the result table a realistic spread.
COUNTRY_SUFFIXES = [
    (".de", 30), (".co.uk", 18), (".uk", 4), (".fr", 20), (".it", 14),
    (".es", 12), (".nl", 12), (".pl", 10), (".ru", 10), (".br", 10),
    (".com.au", 8), (".jp", 8), (".co.jp", 3), (".ca", 8), (".ch", 7),
    (".at", 7), (".se", 6), (".be", 6), (".cz", 6), (".in", 6), (".cn", 5),
    (".com.cn", 2), (".mx", 5), (".us", 5), (".dk", 4), (".no", 4),
    (".fi", 4), (".pt", 4), (".ie", 4), (".gr", 4), (".ro", 4), (".hu", 4),
    (".ua", 4), (".tr", 4), (".za", 3), (".co.za", 2), (".ar", 3),
    (".cl", 3), (".kr", 3), (".tw", 3), (".hk", 2), (".sg", 2), (".nz", 3),
    (".il", 2), (".ae", 2), (".sa", 2), (".eg", 2), (".ma", 2), (".ng", 2),
    (".ke", 2), (".vn", 2), (".th", 2), (".my", 2), (".id", 2), (".ph", 2),
    (".bg", 2), (".hr", 2), (".si", 2), (".sk", 2), (".lt", 2), (".lv", 2),
    (".ee", 2), (".is", 1), (".lu", 1), (".rs", 1), (".pe", 1), (".co", 1),
    (".cw", 1), (".re", 1), (".ax", 1), (".kz", 1), (".io", 1), (".tv", 1),
]

# Internationalised domains as a mail list holds them: in ASCII (punycode)
# form, an invented name ("Velmora" in the local script) under an IDN ccTLD
# (.рф, .中国, .ελ).
IDN_NAMES = [("велмора", ".xn--p1ai"), ("维尔莫拉", ".xn--fiqs8s"), ("βελμορα", ".xn--qxam")]

# Generic domains: no country token matches them, so a TLD-only sort files
# them under "Others".
GENERIC_DOMAINS = [
    "example.com", "mail.example.com", "shop.example.com", "example.org",
    "lists.example.org", "example.net", "corp.example.net",
]
GENERIC_COUNT = 40

WORDS = [
    "amber", "birch", "cobalt", "delta", "ember", "fjord", "granite", "harbor",
    "indigo", "juniper", "kestrel", "lumen", "maple", "nimbus", "orchid",
    "pebble", "quartz", "rowan", "saffron", "tundra", "umber", "velvet",
    "willow", "yarrow", "zephyr",
]

LOCAL_PARTS = [
    "info", "sales", "contact", "office", "support", "hello", "team",
    "billing", "orders", "press", "jobs", "newsletter", "service", "admin",
    "booking", "accounts",
]

COMPANY_KINDS = ["Trading", "Studio", "Logistics", "Foods", "Consulting", "Print"]

JUNK_LINES = [
    "this line holds no address",
    "-----",
    "Name;Phone;City",
    "unsubscribed: see the example.org list",
]


def pick(sequence, *key):
    """A deterministic choice from sequence, keyed by the given values."""
    digest = hashlib.sha256("/".join(map(str, key)).encode("utf-8")).digest()
    return sequence[int.from_bytes(digest[:8], "big") % len(sequence)]


def addresses():
    """(address, domain) in a fixed order."""
    result = []
    seen = set()
    for suffix, count in COUNTRY_SUFFIXES:
        for i in range(count):
            domain = f"{pick(WORDS, suffix, i, 'w')}-example{suffix}"
            local = pick(LOCAL_PARTS, suffix, i, "l")
            if i >= len(LOCAL_PARTS) // 2 or f"{local}@{domain}" in seen:
                local += str(i)
            seen.add(f"{local}@{domain}")
            result.append((f"{local}@{domain}", domain))
    for name, suffix in IDN_NAMES:
        domain = "xn--" + name.encode("punycode").decode("ascii") + suffix
        result.append((f"info@{domain}", domain))
    for i in range(GENERIC_COUNT):
        domain = GENERIC_DOMAINS[i % len(GENERIC_DOMAINS)]
        result.append((f"{pick(LOCAL_PARTS, 'generic', i)}{i}@{domain}", domain))
    # Interleave countries the way a real list mixes them.
    result.sort(key=lambda pair: hashlib.sha256(pair[0].encode("utf-8")).digest())
    return result


def render():
    """The example list's text: LF line ends, final newline."""
    lines = []
    for n, (address, domain) in enumerate(addresses()):
        company = f"{pick(WORDS, address).capitalize()} {pick(COMPANY_KINDS, address)}"
        if n % 23 == 5:
            # CSV record: an empty first field, the address quoted, a name.
            lines.append(f',"{address}",{company}')
        elif n % 23 == 12:
            # CSV record: a name first, then the address, then a city field.
            lines.append(f'"{company}","{address}",')
        elif n % 37 == 20:
            # Letter case of the domain does not matter to the TLD match.
            local, _, dom = address.partition("@")
            lines.append(f"{local.capitalize()}@{dom.upper()}")
        elif n % 41 == 30:
            # Leading and trailing blanks are trimmed when the list is read.
            lines.append(f"\t  {address}  ")
        else:
            lines.append(address)
        if n % 50 == 17:
            lines.append("")
        if n % 61 == 40:
            lines.append(JUNK_LINES[(n // 61) % len(JUNK_LINES)])
    return "\n".join(lines) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    target = parser.add_mutually_exclusive_group()
    target.add_argument("--output", default=DEFAULT_OUTPUT)
    target.add_argument("--check", metavar="FILE",
                        help="compare FILE with a fresh generation instead of writing")
    args = parser.parse_args(argv)
    return write_or_check(render().encode("utf-8"), args.output, args.check,
                          "make_example_list")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
