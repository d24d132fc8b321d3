"""A synthetic mail world for the end-to-end benchmark, the same from the
same seed on every machine.

The world is a DNS zone under the reserved "test." top-level domain
(e2e.test), a country database source mapping the zone's addresses to the
countries of data/countries.csv, and any number of mail lists drawn from its
domains. For every list it works out what a sort under mode 0 of the
shipped rule pack ("mx", "domain", "tld", null MX "skip_domain") must give:
the country and output file of every line, the per-country counts, and the
distinct DNS questions the resolver chain needs for the domains the list
uses, following the chain's early exits.

Shapes found in real lists, with their shares of the domains:
  - domains served by large providers' exchangers (shared by thousands of
    domains), at 1 to 3 exchangers with varied preferences;
  - domains with exchangers of their own, IPv4, IPv6 or both, some of them
    outside every network the database knows, so that the next exchanger,
    the AAAA question or the domain's own addresses are needed;
  - domains without MX whose own A/AAAA addresses decide;
  - null MX domains (RFC 7505), alone or behind an exchanger without a
    country;
  - names that do not exist (NXDOMAIN), names with neither MX nor address,
    exchangers that do not exist;
  - CNAME chains of 1 to 3 steps in front of mail domains and exchangers.
The mail list follows a Zipf-like popularity of the domains and mixes plain
addresses, addresses in mixed case and with white space around them, CSV
records (with and without double quotes around the address), lines without
any address and blank lines.

Knot keeps every RRset in canonical order (RFC 4034 6.3), so answers list
the addresses of a host sorted by their bytes and the exchangers of equal
preference sorted by their names in wire form; the chain's walk is worked
out in that order.
"""

import bisect
import csv
import hashlib
import ipaddress
import json
import os
import random

ZONE = "e2e.test"
# Every answer lives this long or longer; negative answers as long as the
# SOA says (its TTL and MINIMUM).
TTLS = [300, 600, 900, 1800, 3600]
NEGATIVE_TTL = 3600

A, AAAA, MX, CNAME = 1, 28, 15, 5
TYPE_NAMES = {A: "A", AAAA: "AAAA", MX: "MX"}

# Networks the country database knows: IPv4 /20s from 16.0.0.0 and IPv6
# /32s from 2a01::, each mapped to one country. Addresses outside them:
# 100.64.0.0/10 and 2a02::/16.
V4_BASE = int(ipaddress.IPv4Address("16.0.0.0"))
V4_NETWORKS = 2048
V6_BASE = int(ipaddress.IPv6Address("2a01::"))
V6_NETWORKS = 512
V4_UNKNOWN = int(ipaddress.IPv4Address("100.64.0.0"))
V6_UNKNOWN = int(ipaddress.IPv6Address("2a02::"))

SYLLABLES = [
    "al", "bor", "cas", "den", "el", "fin", "gar", "hal", "is", "jun", "kel",
    "lor", "mar", "nor", "ost", "per", "quin", "ros", "sel", "tor", "ul",
    "ver", "wen", "xan", "yor", "zel", "ka", "mi", "no", "ra", "su", "ti",
]
FIRST_NAMES = [
    "anna", "ben", "chloe", "david", "emma", "felix", "greta", "hugo", "ines",
    "jonas", "karin", "leo", "mia", "nils", "olga", "paul", "rosa", "sven",
    "tara", "umar", "vera", "wim", "yusuf", "zoe",
]


def ascii_lower(data):
    """The rule pack's case folding: ASCII letters only (bytes)."""
    return data.lower()


def name_wire(name):
    """A host name in canonical wire form, for the canonical RRset order."""
    out = b""
    for label in name.lower().rstrip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode("ascii")
    return out + b"\0"


class Host:
    """One owner name of the zone: its records."""

    __slots__ = ("cname", "mx", "a", "aaaa", "ttl", "text")

    def __init__(self, ttl):
        self.cname = None
        self.mx = []      # (preference, exchange) as written
        self.a = []       # address texts
        self.aaaa = []
        self.ttl = ttl
        self.text = False  # a TXT record only: the name exists, no data


class RuleModel:
    """What the sort reads from the shipped rule pack: TLD tokens, aliases
    and output file names."""

    def __init__(self, rulepack_path):
        with open(rulepack_path, encoding="utf-8") as f:
            pack = json.load(f)
        self.tokens = []
        self.files = {}
        for entry in pack["entries"]:
            name = entry["name"].encode("utf-8")
            for token in entry.get("match", "").split("|"):
                if token:
                    self.tokens.append((token.encode("utf-8"), name))
            if entry.get("file"):
                self.files.setdefault(ascii_lower(name),
                                      entry["file"].encode("utf-8"))
        self.aliases = {}
        for alias in pack.get("aliases", []):
            self.aliases[ascii_lower(alias["from"].encode("utf-8"))] = \
                alias["to"].encode("utf-8")
        self.ext = pack["defaults"].get("output_ext", "").encode("utf-8")
        mode = next((m for m in pack["modes"] if m["id"] == 0),
                    pack["modes"][0])
        if mode["order"] != ["mx", "domain", "tld"] or \
                mode.get("null_mx") != "skip_domain":
            raise SystemExit("world.py models mode 0 as mx, domain, tld with "
                             "null_mx skip_domain; the rule pack differs")

    def by_tld(self, domain):
        folded = ascii_lower(domain)
        for token, name in self.tokens:
            if len(folded) >= len(token) and folded.endswith(
                    ascii_lower(token)):
                return name
        return b""

    def alias(self, country):
        return self.aliases.get(ascii_lower(country), country)

    def file_of(self, country):
        mapped = self.files.get(ascii_lower(country))
        if mapped is None:
            mapped = bytes(b"_" if c in b'\\/:*?"<>|' else c
                           for c in country) + (self.ext or b".txt")
        return mapped.replace(b"\\", b"_").replace(b"/", b"_")


class World:
    def __init__(self, seed, domain_count, countries_csv, rules):
        self.rng = random.Random(seed)
        self.rules = rules
        self.hosts = {}
        with open(countries_csv, encoding="utf-8") as f:
            self.countries = [row["name"] for row in csv.DictReader(f)]
        self._make_networks()
        self._make_providers(max(8, domain_count // 500))
        self.domains = []  # mail domains in popularity order (rank 0 first)
        self._make_domains(domain_count)
        self._answers = {}

    # -- the country database ---------------------------------------------

    def _make_networks(self):
        rng = self.rng
        # Most networks carry a name of countries.csv; a few carry a name
        # the rule pack's aliases rename, as other databases spell them.
        alias_names = [a for a in ("Aland Islands", "The Bahamas",
                                   "Saint Barthelemy", "Turkey")
                       if ascii_lower(a.encode()) in self.rules.aliases]
        self.v4_country = []
        for i in range(V4_NETWORKS):
            if alias_names and i % 97 == 13:
                self.v4_country.append(alias_names[i % len(alias_names)])
            else:
                self.v4_country.append(rng.choice(self.countries))
        self.v6_country = [rng.choice(self.countries)
                           for _ in range(V6_NETWORKS)]

    def mmdb_source(self):
        networks = []
        for i, name in enumerate(self.v4_country):
            net = ipaddress.IPv4Network((V4_BASE + (i << 12), 20))
            networks.append({"network": str(net), "record": "c:" + name})
        for i, name in enumerate(self.v6_country):
            net = ipaddress.IPv6Network((V6_BASE + (i << 96), 32))
            networks.append({"network": str(net), "record": "c:" + name})
        records = {}
        for name in set(self.v4_country) | set(self.v6_country):
            records["c:" + name] = {"country": {"names": {"en": name}}}
        return {
            "database_type": "Velmora-E2E-Country",
            "ip_version": 6,
            "record_size": 28,
            "languages": ["en"],
            "description": {"en": "Synthetic country database of the "
                                  "end-to-end benchmark"},
            "records": records,
            "networks": networks,
        }

    def country_of_address(self, text):
        address = ipaddress.ip_address(text)
        if address.version == 4:
            index = (int(address) - V4_BASE) >> 12
            if 0 <= index < V4_NETWORKS:
                return self.v4_country[index].encode("utf-8")
        else:
            index = (int(address) - V6_BASE) >> 96
            if 0 <= index < V6_NETWORKS:
                return self.v6_country[index].encode("utf-8")
        return b""

    def _v4(self, known=True):
        rng = self.rng
        if known:
            return str(ipaddress.IPv4Address(
                V4_BASE + (rng.randrange(V4_NETWORKS) << 12) +
                rng.randrange(1, 4095)))
        return str(ipaddress.IPv4Address(V4_UNKNOWN +
                                         rng.randrange(1, 1 << 22)))

    def _v6(self, known=True):
        rng = self.rng
        if known:
            return str(ipaddress.IPv6Address(
                V6_BASE + (rng.randrange(V6_NETWORKS) << 96) +
                rng.randrange(1, 1 << 64)))
        return str(ipaddress.IPv6Address(V6_UNKNOWN +
                                         rng.randrange(1, 1 << 100)))

    # -- the zone ---------------------------------------------------------

    def _host(self, name):
        host = Host(self.rng.choice(TTLS))
        self.hosts[name] = host
        return host

    def _give_addresses(self, host):
        """Addresses of an exchanger or a domain, in the mixes found in
        practice."""
        rng = self.rng
        r = rng.random()
        if r < 0.62:    # IPv4 known to the database
            host.a = [self._v4() for _ in range(rng.choice((1, 1, 1, 2)))]
        elif r < 0.72:  # IPv4 and IPv6, both known
            host.a = [self._v4()]
            host.aaaa = [self._v6()]
        elif r < 0.80:  # IPv4 unknown, IPv6 known: the AAAA question decides
            host.a = [self._v4(False)]
            host.aaaa = [self._v6()]
        elif r < 0.86:  # IPv6 only
            host.aaaa = [self._v6()]
        elif r < 0.91:  # two IPv4, the first (in canonical order) unknown
            host.a = [self._v4(False), self._v4()]
        elif r < 0.96:  # nothing the database knows
            host.a = [self._v4(False)]
            host.aaaa = [self._v6(False)]
        else:           # no address at all
            host.text = True

    def _make_providers(self, count):
        """Large mail providers: 1 to 3 exchangers each, shared by every
        domain they host."""
        rng = self.rng
        self.providers = []
        for p in range(count):
            base = "%s%s-mail%d.%s" % (rng.choice(SYLLABLES),
                                       rng.choice(SYLLABLES), p, ZONE)
            exchangers = []
            prefs = rng.sample([0, 5, 10, 20, 30, 40, 50],
                               rng.choice((1, 2, 2, 3)))
            for k, pref in enumerate(sorted(prefs)):
                name = "mx%d.%s" % (k + 1, base)
                host = self._host(name)
                # Providers' exchangers almost always have a country.
                if rng.random() < 0.9:
                    host.a = [self._v4()]
                    if rng.random() < 0.5:
                        host.aaaa = [self._v6()]
                else:
                    self._give_addresses(host)
                exchangers.append((pref, name))
            # Some providers list two exchangers at the same preference.
            if len(exchangers) >= 2 and rng.random() < 0.3:
                exchangers[1] = (exchangers[0][0], exchangers[1][1])
            self.providers.append(exchangers)
        # A few providers carry most of the hosted domains.
        self.provider_weights = [1.0 / (i + 1) for i in range(count)]

    def _domain_name(self, i):
        rng = self.rng
        word = "".join(rng.choice(SYLLABLES)
                       for _ in range(rng.choice((2, 2, 3))))
        return "%s%d.%s" % (word, i, ZONE)

    def _make_domains(self, count):
        rng = self.rng
        provider_cum = []
        total = 0.0
        for w in self.provider_weights:
            total += w
            provider_cum.append(total)
        for i in range(count):
            name = self._domain_name(i)
            self.domains.append(name)
            r = rng.random()
            if r < 0.04:        # does not exist
                continue
            host = self._host(name)
            if r < 0.48:        # hosted by a provider
                k = bisect.bisect(provider_cum, rng.random() * total)
                host.mx = list(self.providers[min(k, len(self.providers) - 1)])
            elif r < 0.72:      # exchangers of its own
                n = rng.choice((1, 1, 2, 2, 3))
                prefs = sorted(rng.sample([0, 5, 10, 15, 20, 30, 50, 100], n))
                for k, pref in enumerate(prefs):
                    exchange = "mx%d.%s" % (k + 1, name) if rng.random() < 0.9 \
                        else "mail.%s" % name
                    if exchange in self.hosts:
                        exchange = "mx%d.%s" % (k + 1, name)
                    ex = self._host(exchange)
                    self._give_addresses(ex)
                    host.mx.append((pref, exchange))
                # Its own web address, which the chain asks for only when no
                # exchanger gives a country.
                self._give_addresses(host)
                if rng.random() < 0.03:
                    # An exchanger that does not exist, in front.
                    host.mx.insert(0, (0, "gone.%s" % name))
            elif r < 0.80:      # no MX: the domain's own addresses decide
                self._give_addresses(host)
            elif r < 0.83:      # null MX alone
                host.mx = [(0, ".")]
                self._give_addresses(host)  # never asked for: skip_domain
            elif r < 0.84:      # null MX behind an exchanger without country
                ex = self._host("mx1.%s" % name)
                ex.a = [self._v4(False)]
                host.mx = [(10, "mx1.%s" % name), (20, ".")]
                self._give_addresses(host)
            elif r < 0.87:      # the name exists with neither MX nor address
                host.text = True
            else:               # an alias: a CNAME chain of 1 to 3 steps
                steps = rng.choice((1, 1, 2, 3))
                current = host
                for s in range(steps - 1):
                    link = "cname%d.%s" % (s + 1, name)
                    current.cname = link
                    current = self._host(link)
                # The chain ends at a provider-hosted or self-addressed name.
                target = "%s-target.%s" % (name.split(".")[0], ZONE)
                current.cname = target
                end = self._host(target)
                if rng.random() < 0.7:
                    k = bisect.bisect(provider_cum, rng.random() * total)
                    end.mx = list(self.providers[min(k, len(self.providers) - 1)])
                else:
                    self._give_addresses(end)
        # Some exchangers are aliases too (against the RFCs, but seen).
        for name, host in list(self.hosts.items()):
            if name.startswith("mx2.") and not host.cname and \
                    rng.random() < 0.05 and (host.a or host.aaaa):
                target = "real-" + name
                real = self._host(target)
                real.a, real.aaaa = host.a, host.aaaa
                host.a, host.aaaa = [], []
                host.cname = target

    def zone_text(self):
        lines = [
            "; Synthetic mail world of the end-to-end benchmark.",
            "$ORIGIN %s." % ZONE,
            "$TTL 3600",
            "@ %d SOA ns hostmaster 1 3600 600 86400 %d" % (NEGATIVE_TTL,
                                                             NEGATIVE_TTL),
            "@ 3600 NS ns",
            "ns 3600 A 127.0.0.1",
        ]
        for name in sorted(self.hosts):
            host = self.hosts[name]
            owner = name + "."
            if host.cname:
                lines.append("%s %d CNAME %s." % (owner, host.ttl, host.cname))
                continue
            for pref, exchange in host.mx:
                target = "." if exchange == "." else exchange + "."
                lines.append("%s %d MX %d %s" % (owner, host.ttl, pref, target))
            for address in host.a:
                lines.append("%s %d A %s" % (owner, host.ttl, address))
            for address in host.aaaa:
                lines.append("%s %d AAAA %s" % (owner, host.ttl, address))
            if host.text:
                lines.append('%s %d TXT "no mail here"' % (owner, host.ttl))
        return "\n".join(lines) + "\n"

    # -- what the server answers and what the chain asks ------------------

    def _final(self, name):
        """The end of the CNAME chain from `name`, or None when a name on the
        way does not exist."""
        host = self.hosts.get(name)
        seen = 0
        while host is not None and host.cname:
            seen += 1
            if seen > 16:
                return None
            host = self.hosts.get(host.cname)
        return host

    def _records(self, name, qtype):
        host = self._final(name.lower())
        if host is None:
            return []
        if qtype == MX:
            # Canonical order, then the client's stable sort by preference.
            mx = sorted(host.mx, key=lambda r: (r[0], name_wire(r[1])))
            return [(pref, exchange) for pref, exchange in mx]
        addresses = host.a if qtype == A else host.aaaa
        return sorted(addresses,
                      key=lambda t: ipaddress.ip_address(t).packed)

    def _host_country(self, host, asked):
        for qtype in (A, AAAA):
            asked.add((host.lower(), qtype))
            for address in self._records(host, qtype):
                country = self.country_of_address(address)
                if country:
                    return country
        return b""

    def resolve(self, domain):
        """(country after aliases, or b"", set of (name, type) questions)
        for a domain text as it stands in the list, under mode 0."""
        key = domain.lower()
        known = self._answers.get(key)
        if known is not None:
            return known
        asked = set()
        country = b""
        null_mx = False
        asked.add((key, MX))
        for pref, exchange in self._records(key, MX):
            if exchange == ".":
                null_mx = True
                break
            country = self._host_country(exchange, asked)
            if country:
                break
        if not country and not null_mx:
            country = self._host_country(key, asked)
        if not country:
            country = self.rules.by_tld(domain.encode("ascii"))
        if country:
            country = self.rules.alias(country)
        result = (country, frozenset(asked))
        self._answers[key] = result
        return result


# -- the mail list -----------------------------------------------------------

def extract(line):
    """Where the sort finds the address of a trimmed line, and the record it
    writes: (address or None, record)."""
    if b"," not in line:
        return line, line
    offset = 0
    for field in line.split(b","):
        if field and b"@" in field:
            address = field.replace(b'"', b"")
            record = line[:offset] + address + line[offset + len(field):]
            return address, record
        offset += len(field) + 1
    return None, line


def record_hash(record):
    return int.from_bytes(hashlib.blake2b(record, digest_size=8).digest(),
                          "little")


class ListStats:
    """What a sort of one list must give."""

    def __init__(self):
        self.lines = 0
        self.loaded = 0
        self.checked = 0
        self.countries = {}
        self.files = {}          # file -> [count, sum of record hashes]
        self.questions = set()
        self.domains = set()

    def add(self, country, file_name, record):
        self.checked += 1
        self.countries[country] = self.countries.get(country, 0) + 1
        entry = self.files.setdefault(file_name, [0, 0])
        entry[0] += 1
        entry[1] = (entry[1] + record_hash(record)) & 0xFFFFFFFFFFFFFFFF

    def to_json(self):
        by_type = {}
        for _, qtype in self.questions:
            by_type[TYPE_NAMES[qtype]] = by_type.get(TYPE_NAMES[qtype], 0) + 1
        return {
            "lines": self.lines,
            "loaded": self.loaded,
            "checked": self.checked,
            "countries": {k.decode("utf-8"): v
                          for k, v in sorted(self.countries.items())},
            "files": {k.decode("utf-8"): v
                      for k, v in sorted(self.files.items())},
            "questions": len(self.questions),
            "questions_by_type": by_type,
            "domains_used": len(self.domains),
        }


def _local_part(rng, n):
    r = rng.random()
    if r < 0.5:
        return "%s.%s%d" % (rng.choice(FIRST_NAMES), rng.choice(SYLLABLES), n)
    if r < 0.8:
        return "%s%d" % (rng.choice(FIRST_NAMES), n)
    return "user%d" % n


def _line(rng, n, domain):
    """One line of a list around `domain`, or junk when `domain` is None."""
    if domain is None:
        r = rng.random()
        if r < 0.35:
            return ""
        if r < 0.5:
            return rng.choice((" ", "\t", "  \t "))
        if r < 0.7:
            return "%s %s" % (rng.choice(FIRST_NAMES).title(),
                              rng.choice(SYLLABLES).title())
        if r < 0.85:
            return "%d,%s,,no address" % (n, rng.choice(FIRST_NAMES))
        return rng.choice(("email,name,city", "-----", "n/a", "#%d" % n))
    local = _local_part(rng, n)
    if rng.random() < 0.05:
        domain = "".join(c.upper() if rng.random() < 0.5 else c
                         for c in domain)
    address = "%s@%s" % (local, domain)
    r = rng.random()
    if r < 0.80:
        return address
    if r < 0.83:
        return rng.choice((" ", "\t", "  ")) + address + rng.choice(
            (" ", "\t", " \t"))
    if r < 0.90:
        return "%d,%s,%s,%s" % (n, rng.choice(FIRST_NAMES).title(), address,
                                rng.choice(("Berlin", "Lyon", "Oslo", "")))
    if r < 0.96:
        return '"%s","%s",%d' % (address, rng.choice(FIRST_NAMES).title(), n)
    return ',"%s",%s' % (address, rng.choice(FIRST_NAMES))


def _cumulative_zipf(count, exponent):
    cum = []
    total = 0.0
    for i in range(count):
        total += 1.0 / (i + 1) ** exponent
        cum.append(total)
    return cum


def write_list(world, path, plan_path, lines, seed, domains=None,
               junk_share=0.03, exponent=1.0):
    """Writes a mail list of `lines` lines and, at `plan_path`, what the
    floor program writes for it ("file\\trecord" per counted line); returns
    the ListStats. `domains` restricts the list to those domains, one line
    each in turn (a cold list); otherwise they follow a Zipf-like
    popularity over all domains."""
    rng = random.Random(seed)
    stats = ListStats()
    cum = None
    if domains is None:
        cum = _cumulative_zipf(len(world.domains), exponent)
        total = cum[-1]
    rules = world.rules
    files = {}
    with open(path, "wb") as out, open(plan_path, "wb") as plan:
        buffer = []
        plan_buffer = []
        for n in range(lines):
            if domains is not None:
                domain = domains[n % len(domains)]
            elif rng.random() < junk_share:
                domain = None
            else:
                index = bisect.bisect(cum, rng.random() * total)
                domain = world.domains[min(index, len(world.domains) - 1)]
            text = _line(rng, n, domain).encode("ascii")
            ending = b"\n" if n == lines - 1 or rng.random() < 0.7 else \
                b"\r\n"
            if n == lines - 1:
                ending = b""  # the last line without a line feed
            buffer.append(text + ending)
            stats.lines += 1
            line = text.strip(b" \t\r\n\v\f")
            if line:
                stats.loaded += 1
                address, record = extract(line)
                at = address.find(b"@") if address is not None else -1
                if at >= 0:
                    mail_domain = address[at + 1:].decode("ascii")
                    country, asked = world.resolve(mail_domain)
                    folded = mail_domain.lower()
                    if folded not in stats.domains:
                        stats.domains.add(folded)
                        stats.questions.update(asked)
                    if not country:
                        country = b"Others"
                    file_name = files.get(country)
                    if file_name is None:
                        file_name = files[country] = rules.file_of(country)
                    stats.add(country, file_name, record)
                    plan_buffer.append(file_name + b"\t" + record + b"\n")
            if len(buffer) >= 65536:
                out.write(b"".join(buffer))
                plan.write(b"".join(plan_buffer))
                buffer.clear()
                plan_buffer.clear()
        out.write(b"".join(buffer))
        plan.write(b"".join(plan_buffer))
    return stats


def build_world(seed, domain_count, countries_csv, rulepack_path, out_dir):
    """Writes the zone and the database source into `out_dir`; returns the
    World."""
    rules = RuleModel(rulepack_path)
    world = World(seed, domain_count, countries_csv, rules)
    os.makedirs(os.path.join(out_dir, "zones"), exist_ok=True)
    with open(os.path.join(out_dir, "zones", ZONE + ".zone"), "w") as f:
        f.write(world.zone_text())
    with open(os.path.join(out_dir, "country.json"), "w") as f:
        json.dump(world.mmdb_source(), f)
    return world
