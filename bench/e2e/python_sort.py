"""The yardstick of the end-to-end benchmark: the sort a competent Python
script makes of the same list, so that velmora-cli's figure can be read
against what a user could write in an afternoon.

It does what a sort under mode 0 of the shipped rule pack does (the MX
exchangers' A then AAAA addresses, then the domain's own, then the TLD
tokens; aliases once; a null MX skips the domain's own addresses), with
what such a script would use: dnspython asking the given server (no cache
but its own per-domain one), maxminddb for the country database, a pool of
threads over the lines, and the output files kept open (Python's buffered
files) under one lock. Records are written with CR LF, as velmora-cli
writes them, into DIR.

  python3 python_sort.py --server 127.0.0.1:PORT --mmdb Country.mmdb
      --rulepack rulepack.json [--threads 32] LIST DIR

Prints "lines=N records=M seconds=S" (S: the whole sort, from reading the
list to the last file closed).
"""

import argparse
import concurrent.futures
import os
import sys
import threading
import time

import dns.exception
import dns.resolver
import maxminddb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from world import RuleModel, extract  # noqa: E402


class Sorter:
    def __init__(self, args):
        host, port = args.server.rsplit(":", 1)
        self.resolver = dns.resolver.Resolver(configure=False)
        self.resolver.nameservers = [host]
        self.resolver.port = int(port)
        self.resolver.lifetime = 10.0
        self.resolver.timeout = 2.0
        self.database = maxminddb.open_database(args.mmdb)
        self.rules = RuleModel(args.rulepack)
        self.out_dir = args.dir
        self.cache = {}
        self.files = {}
        self.lock = threading.Lock()
        self.records = 0

    def addresses(self, name, rdtype):
        try:
            answer = self.resolver.resolve(name, rdtype,
                                           raise_on_no_answer=False)
        except (dns.resolver.NXDOMAIN, dns.resolver.NoNameservers,
                dns.exception.Timeout, dns.name.EmptyLabel,
                dns.name.LabelTooLong, dns.name.NameTooLong):
            return []
        return [r.to_text() for r in answer]

    def country_of(self, address):
        try:
            record = self.database.get(address)
        except ValueError:
            return b""
        if not record:
            return b""
        names = (record.get("country") or {}).get("names") or {}
        name = names.get("en")
        return name.encode("utf-8") if name else b""

    def host_country(self, host):
        for rdtype in ("A", "AAAA"):
            for address in self.addresses(host, rdtype):
                country = self.country_of(address)
                if country:
                    return country
        return b""

    def resolve(self, domain):
        # One resolution per domain: the first thread to meet it resolves
        # it, the others wait for its answer.
        key = domain.lower()
        known = self.cache.get(key)
        if known is None:
            with self.lock:
                known = self.cache.get(key)
                if known is None:
                    known = concurrent.futures.Future()
                    self.cache[key] = known
                    owner = True
                else:
                    owner = False
            if owner:
                known.set_result(self.resolve_uncached(domain))
        return known.result()

    def resolve_uncached(self, domain):
        country = b""
        null_mx = False
        try:
            text = domain.decode("ascii")
            exchangers = []
            for r in self.addresses(text, "MX"):
                preference, exchange = r.split(" ", 1)
                exchangers.append((int(preference), exchange))
            exchangers.sort(key=lambda e: e[0])
            for _, exchange in exchangers:
                if exchange == ".":
                    null_mx = True
                    break
                country = self.host_country(exchange)
                if country:
                    break
            if not country and not null_mx:
                country = self.host_country(text)
        except UnicodeDecodeError:
            pass
        if not country:
            country = self.rules.by_tld(domain)
        if country:
            country = self.rules.alias(country)
        return country

    def sort_line(self, line):
        address, record = extract(line)
        if address is None or b"@" not in address:
            return
        country = self.resolve(address.split(b"@", 1)[1]) or b"Others"
        name = self.rules.file_of(country)
        with self.lock:
            out = self.files.get(name)
            if out is None:
                out = open(os.path.join(self.out_dir.encode(), name), "ab")
                self.files[name] = out
            out.write(record + b"\r\n")
            self.records += 1

    def run(self, list_path, threads):
        with open(list_path, "rb") as f:
            lines = [line.strip() for line in f]
        lines = [line for line in lines if line]
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            for _ in pool.map(self.sort_line, lines, chunksize=256):
                pass
        for out in self.files.values():
            out.close()
        return len(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--mmdb", required=True)
    parser.add_argument("--rulepack", required=True)
    parser.add_argument("--threads", type=int, default=32)
    parser.add_argument("list")
    parser.add_argument("dir")
    args = parser.parse_args()
    started = time.monotonic()
    sorter = Sorter(args)
    lines = sorter.run(args.list, args.threads)
    print("lines=%d records=%d seconds=%.3f" % (
        lines, sorter.records, time.monotonic() - started))


if __name__ == "__main__":
    main()
