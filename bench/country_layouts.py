#!/usr/bin/env python3
"""Measures that Velmora gives the same country names whatever field a
country database keeps them in: tools/make_country_mmdb.pl writes the same
tor-geoipdb ranges in three layouts (names as shipped, country/iso_code
only, a top-level country_code only), and velmora-cli looks the same random
addresses up in each.

Usage: bench/country_layouts.py [--cli build/velmora-cli] [--count 10000]
                                [--seed 1] [--keep DIR]

Half the addresses are IPv4, drawn uniformly from the whole space; half are
IPv6, each drawn from a range of the IPv6 source picked at random (uniform
draws from 2000::/3 would almost all fall where no network is).
"""

import argparse
import ipaddress
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAYOUTS = ("names", "iso_code", "country_code")


def ipv6_ranges(path):
    ranges = []
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            first, last, _ = line.strip().split(",")
            ranges.append((int(ipaddress.IPv6Address(first)),
                           int(ipaddress.IPv6Address(last))))
    return ranges


def addresses(count, seed, geoip6):
    rng = random.Random(seed)
    ranges = ipv6_ranges(geoip6)
    out = [str(ipaddress.IPv4Address(rng.getrandbits(32))) for _ in range(count // 2)]
    for _ in range(count - count // 2):
        first, last = rng.choice(ranges)
        out.append(str(ipaddress.IPv6Address(rng.randint(first, last))))
    return out


def lookup(cli, database, wanted):
    answers = []
    for start in range(0, len(wanted), 1000):
        done = subprocess.run([cli, "--country-db", database, "lookup"] +
                              wanted[start:start + 1000],
                              capture_output=True, text=True, check=True)
        if done.stderr:
            sys.exit("velmora-cli said: " + done.stderr)
        answers += [line.split("\t", 1)[1] for line in done.stdout.splitlines()]
    return answers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "velmora-cli"))
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--geoip", default="/usr/share/tor/geoip")
    parser.add_argument("--geoip6", default="/usr/share/tor/geoip6")
    parser.add_argument("--keep", help="make the databases in DIR and keep them")
    args = parser.parse_args()

    folder = args.keep or tempfile.mkdtemp(prefix="velmora-layouts-")
    os.makedirs(folder, exist_ok=True)
    try:
        databases = {}
        for layout in LAYOUTS:
            databases[layout] = os.path.join(folder, layout + ".mmdb")
            subprocess.run(["perl", os.path.join(ROOT, "tools", "make_country_mmdb.pl"),
                            "--layout", layout, os.path.join(ROOT, "data", "countries.csv"),
                            args.geoip, args.geoip6, databases[layout]],
                        check=True, capture_output=True)
        wanted = addresses(args.count, args.seed, args.geoip6)
        answers = {layout: lookup(args.cli, databases[layout], wanted) for layout in LAYOUTS}
        names = answers["names"]
        found = sum(1 for name in names if name)
        print("%d addresses (%d IPv4, %d IPv6), %d with a country in the names layout"
              % (len(wanted), args.count // 2, args.count - args.count // 2, found))
        for layout in LAYOUTS[1:]:
            same = sum(1 for a, b in zip(names, answers[layout]) if a == b)
            print("%-13s same name as the names layout: %d of %d (%.2f%%)"
                  % (layout, same, len(wanted), 100.0 * same / len(wanted)))
            for address, a, b in zip(wanted, names, answers[layout]):
                if a != b:
                    print("  %s: %r against %r" % (address, a, b))
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
