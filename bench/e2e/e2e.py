"""The end-to-end benchmark: whole sorts by velmora-cli of a synthetic mail
list against a loopback Knot server, measured and checked.

Run through bench/e2e/run.sh (see bench/README.md). Python 3 standard
library only, plus the project's own binaries and tools.

For every round trip (--rtt) and thread count it runs
  velmora-cli --app-dir APP --dns-server 127.0.0.1:PORT
              sort --mode 0 --delay-ms 0 --threads T --quiet LIST
and reports the wall time, lines per second, the DNS questions the server
received, the peak resident memory of the process, and the two floors
measured right after it (e2e_floor), into fresh folders beside the result
directory: the bare open, append and close of every counted line, and the
bare append of every counted line to files kept open. Every run is
checked against what the generator knows each line must give: the
per-country counts printed by sort and the records in every output file.
A failed check makes the exit status 1; timings never do.

With --python each sort is followed by python_sort.py on the same list
and server (32 threads, a per-domain cache, files kept open: the script a
user might write instead; it needs Debian's python3-dnspython and
python3-maxminddb), timed and its record count checked.

A round trip above 0 puts the delay relay (dns_relay: --rtt, --jitter,
--loss) between the sort and Knot; for each such round trip the
bulk-resolution limit (dns_bulk: every distinct question of the list
through the same relay, 5,000 in flight) is measured first. During every
sort the receive-buffer drops of the UDP sockets talking to the relay or
the server are read from /proc/net/udp.
"""

import argparse
import glob
import hashlib
import json
import os
import platform
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import world as world_module  # noqa: E402

DNS_SERVER_SCRIPT = os.path.join(ROOT, "tools", "dns_test_server.sh")
WRITE_MMDB = os.path.join(ROOT, "tools", "write_mmdb.pl")


def log(text):
    print(text, file=sys.stderr, flush=True)


class Failure(Exception):
    pass


# -- the world on disk --------------------------------------------------------

class WorldFiles:
    """The generated zone, database and lists under one folder, made once per
    seed and size and reused by later runs."""

    def __init__(self, work, seed, domains, rulepack, countries):
        # Lists made by another version of the generator are not reused.
        with open(world_module.__file__, "rb") as f:
            version = hashlib.blake2b(f.read(), digest_size=4).hexdigest()
        self.dir = os.path.join(work, "world-s%d-d%d-%s" % (seed, domains,
                                                            version))
        started = time.time()
        self.world = world_module.build_world(seed, domains, countries,
                                              rulepack, self.dir)
        self.zones = os.path.join(self.dir, "zones")
        self.mmdb = os.path.join(self.dir, "Country.mmdb")
        subprocess.run(["perl", WRITE_MMDB,
                        os.path.join(self.dir, "country.json"), self.mmdb],
                       check=True)
        log("world: %d domains, %d names in the zone (%.1f s)" %
            (domains, len(self.world.hosts), time.time() - started))

    def mail_list(self, name, lines, seed, domains=None):
        """(list path, plan path, expected figures) of a list, generated
        unless an earlier run left it complete."""
        base = os.path.join(self.dir, name)
        paths = (base + ".txt", base + ".plan", base + ".json",
                 base + ".questions")
        if all(os.path.exists(p) for p in paths):
            with open(paths[2]) as f:
                return paths[0], paths[1], json.load(f)
        started = time.time()
        log("generating %s (%d lines)..." % (name, lines))
        stats = world_module.write_list(self.world, paths[0], paths[1], lines,
                                        seed, domains=domains)
        # Every distinct question the chain needs, for the bulk limit.
        with open(paths[3] + ".tmp", "w") as f:
            for qname, qtype in sorted(stats.questions):
                if isinstance(qname, bytes):
                    qname = qname.decode("ascii")
                f.write("%s\t%d\n" % (qname, qtype))
        os.replace(paths[3] + ".tmp", paths[3])
        expected = stats.to_json()
        with open(paths[2] + ".tmp", "w") as f:
            json.dump(expected, f)
        os.replace(paths[2] + ".tmp", paths[2])
        log("  %d lines, %d counted, %d domains, %d distinct questions "
            "(%.1f s)" % (expected["lines"], expected["checked"],
                          expected["domains_used"], expected["questions"],
                          time.time() - started))
        return paths[0], paths[1], expected


# -- the DNS server -----------------------------------------------------------

class KnotServer:
    def __init__(self, work, zones):
        self.work = os.path.join(work, "knot")
        subprocess.run(["sh", DNS_SERVER_SCRIPT, "stop", self.work],
                       check=False)
        out = subprocess.run(["sh", DNS_SERVER_SCRIPT, "start", self.work,
                              zones], check=True, capture_output=True,
                             text=True)
        self.port = int(out.stdout.strip().splitlines()[-1])

    def questions(self):
        out = subprocess.run(["sh", DNS_SERVER_SCRIPT, "stats", self.work],
                             check=True, capture_output=True, text=True)
        for line in out.stdout.splitlines():
            if line.startswith("mod-stats.server-operation[query]"):
                return int(line.split("=")[1])
        return 0

    def stop(self):
        subprocess.run(["sh", DNS_SERVER_SCRIPT, "stop", self.work],
                       check=False)


# -- the network between them ------------------------------------------------

class Relay:
    """dns_relay in front of the server: a round trip, jitter and answers
    lost at random."""

    def __init__(self, build, upstream, rtt_ms, jitter_ms, loss, seed):
        self.process = subprocess.Popen(
            [os.path.join(build, "dns_relay"), "--upstream", str(upstream),
             "--delay-ms", str(rtt_ms), "--jitter-ms", str(jitter_ms),
             "--loss", str(loss), "--seed", str(seed)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def stop(self):
        """The relay's counters: {"relayed": N, "lost": M}."""
        self.process.stdin.close()
        out = self.process.stdout.read()
        self.process.wait()
        return {k: int(v) for k, v in
                (kv.split("=") for kv in out.split())}


class UdpDrops:
    """Samples the receive-buffer drops of the UDP sockets bound to or
    talking to `ports` (/proc/net/udp and udp6, every 50 ms) until stopped:
    a socket's counter goes when the socket closes, so the last value seen
    of each counts."""

    def __init__(self, ports):
        self.ports = set(ports)
        self.first = {}
        self.last = {}
        self.client = set()  # sockets of the sort (talking to the ports)
        self.done = threading.Event()
        self.sample()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def sample(self):
        for table in ("/proc/net/udp", "/proc/net/udp6"):
            try:
                with open(table) as f:
                    rows = f.read().splitlines()[1:]
            except OSError:
                continue
            for row in rows:
                fields = row.split()
                if len(fields) < 13:
                    continue
                local = int(fields[1].rsplit(":", 1)[1], 16)
                remote = int(fields[2].rsplit(":", 1)[1], 16)
                if local not in self.ports and remote not in self.ports:
                    continue
                inode, drops = fields[9], int(fields[12])
                self.first.setdefault(inode, drops)
                self.last[inode] = drops
                if local not in self.ports:
                    self.client.add(inode)

    def run(self):
        while not self.done.wait(0.05):
            self.sample()

    def stop(self):
        self.done.set()
        self.thread.join()
        self.sample()
        total = sum(self.last[i] - self.first[i] for i in self.last)
        client = sum(self.last[i] - self.first[i] for i in self.client)
        return total, client


# -- one sort -----------------------------------------------------------------

TIME = "/usr/bin/time"


def run_measured(command, stdout_path, stderr_path):
    """Runs `command`; returns (exit status, wall seconds, peak RSS bytes)
    of that process alone.

    The peak comes from GNU time, which starts the command from its own
    small image: a child forked straight from this (large) Python process
    would count the parent's pages it had before exec in its peak."""
    rss_path = stderr_path + ".rss"
    wrapped = [TIME, "-f", "%M", "-o", rss_path] + command \
        if os.access(TIME, os.X_OK) else command
    with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
        started = time.perf_counter()
        child = subprocess.Popen(wrapped, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - started
        child.returncode = os.waitstatus_to_exitcode(status)
    peak = usage.ru_maxrss * 1024
    if wrapped is not command:
        with open(rss_path) as f:
            lines = [line for line in f.read().split("\n") if line.strip()]
        # GNU time notes a non-zero exit on a line of its own; the figure
        # is the last line.
        peak = int(lines[-1]) * 1024
    return child.returncode, wall, peak


def parse_table(stdout_path):
    with open(stdout_path, "rb") as f:
        lines = f.read().split(b"\n")
    if not lines or lines[0] != b"Country\tCount\tPercent":
        raise Failure("sort printed no table header: %r" % lines[:1])
    rows = {}
    for line in lines[1:]:
        if not line:
            continue
        parts = line.split(b"\t")
        if len(parts) != 3:
            raise Failure("malformed table line %r" % line)
        name = parts[0].decode("utf-8")
        if name in rows:
            raise Failure("row %r printed twice" % name)
        rows[name] = (int(parts[1]), parts[2].decode("ascii"))
    return rows


def percent_text(count, checked):
    """What the table shows: count * 100 / checked in single precision."""
    import struct

    def f32(x):
        return struct.unpack("f", struct.pack("f", x))[0]
    return "%.1f%%" % f32(f32(f32(count) * 100.0) / f32(checked))


def check_run(expected, table, result_dir):
    """Raises Failure unless the table and the output files are what the
    generator worked out."""
    want = expected["countries"]
    got = {name: count for name, (count, _) in table.items()}
    if got != want:
        missing = {k: v for k, v in want.items() if got.get(k) != v}
        extra = {k: v for k, v in got.items() if want.get(k) != v}
        raise Failure("per-country counts differ: expected %s, printed %s" %
                      (dict(list(missing.items())[:8]),
                       dict(list(extra.items())[:8])))
    checked = expected["checked"]
    for name, (count, percent) in table.items():
        if percent != percent_text(count, checked):
            raise Failure("row %r shows %s, expected %s" %
                          (name, percent, percent_text(count, checked)))
    files = {}
    for path in glob.glob(os.path.join(glob.escape(result_dir), "*")):
        name = os.path.basename(path)
        count = 0
        digest = 0
        with open(path, "rb") as f:
            data = f.read()
        if data and not data.endswith(b"\r\n"):
            raise Failure("%s does not end in CR LF" % name)
        for record in data.split(b"\r\n")[:-1]:
            count += 1
            digest = (digest + world_module.record_hash(record)) & \
                0xFFFFFFFFFFFFFFFF
        files[name] = [count, digest]
    want_files = expected["files"]
    if files != want_files:
        for name in sorted(set(files) | set(want_files)):
            if files.get(name) != want_files.get(name):
                raise Failure(
                    "output file %r: %s records, expected %s (or their "
                    "contents differ)" % (name, files.get(name, [0])[0],
                                          want_files.get(name, [0])[0]))


def find_result_dir(stderr_path):
    with open(stderr_path, "rb") as f:
        for line in f.read().decode("utf-8", "replace").splitlines():
            if line.startswith("Result directory: "):
                return line[len("Result directory: "):]
    return None


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build_dir)
        self.cli = os.path.join(self.build, "velmora-cli")
        self.floor = os.path.join(self.build, "e2e_floor")
        for tool in (self.cli, self.floor):
            if not os.access(tool, os.X_OK):
                raise SystemExit("%s is missing: build first (tools/build.sh)"
                                 % tool)
        self.work = os.path.abspath(args.work_dir or
                                    os.path.join(self.build, "e2e"))
        os.makedirs(self.work, exist_ok=True)
        rulepack = os.path.join(self.build, "rulepack.json")
        countries = os.path.join(ROOT, "data", "countries.csv")
        self.files = WorldFiles(self.work, args.seed, args.domains, rulepack,
                                countries)
        self.app = os.path.join(self.work, "app")
        shutil.rmtree(self.app, ignore_errors=True)
        os.makedirs(self.app)
        shutil.copy(self.files.mmdb, os.path.join(self.app, "Country.mmdb"))
        shutil.copy(rulepack, os.path.join(self.app, "rulepack.json"))
        self.logs = os.path.join(self.work, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.server = None
        self.dns_port = None
        self.rtt = 0
        self.bulk = {}
        self.load_at_start = os.getloadavg()[0]
        self.results = []
        self.failed = False

    def clear_outputs(self):
        for path in glob.glob(os.path.join(glob.escape(self.app), "*")):
            if os.path.isdir(path):
                shutil.rmtree(path)

    def sort(self, label, list_path, plan_path, expected, threads,
             delay_ms=0, floor=True):
        self.clear_outputs()
        command = [self.cli, "--app-dir", self.app, "--dns-server",
                   "127.0.0.1:%d" % self.dns_port]
        if self.args.dns_in_flight:
            command += ["--dns-in-flight", str(self.args.dns_in_flight)]
        command += ["sort", "--mode", "0"]
        if delay_ms is not None:
            command += ["--delay-ms", str(delay_ms)]
        command += ["--threads", str(threads), "--quiet", list_path]
        stdout_path = os.path.join(self.logs, label + ".out")
        stderr_path = os.path.join(self.logs, label + ".err")
        before = self.server.questions()
        drops = UdpDrops({self.server.port, self.dns_port})
        status, wall, rss = run_measured(command, stdout_path, stderr_path)
        all_drops, client_drops = drops.stop()
        questions = self.server.questions() - before
        result = {
            "label": label, "threads": threads, "lines": expected["lines"],
            "counted": expected["checked"], "delay_ms": delay_ms,
            "rtt_ms": self.rtt, "loss": self.args.loss if self.rtt else 0,
            "wall_s": wall, "lines_per_s": expected["lines"] / wall,
            "questions": questions,
            "needed_questions": expected["questions"],
            "dns_ratio": questions / max(1, expected["questions"]),
            "peak_rss_mb": rss / 2**20, "drops": all_drops,
            "client_drops": client_drops, "check": "ok",
        }
        try:
            if status != 0:
                raise Failure("velmora-cli exited with %d: %s" % (
                    status, open(stderr_path, errors="replace").read()[-500:]))
            result_dir = find_result_dir(stderr_path)
            if result_dir is None:
                raise Failure("no result directory on stderr")
            check_run(expected, parse_table(stdout_path), result_dir)
        except Failure as failure:
            result["check"] = "FAILED: %s" % failure
            self.failed = True
        self.clear_outputs()
        if floor:
            for key, flags in (("floor", []), ("kept_floor", ["--kept-open"])):
                floor_dir = os.path.join(self.app, "Floor")
                os.makedirs(floor_dir)
                out = subprocess.run([self.floor] + flags +
                                     [plan_path, floor_dir], check=True,
                                     capture_output=True, text=True)
                fields = dict(kv.split("=") for kv in out.stdout.split())
                result[key + "_s"] = float(fields["seconds"])
                result["floor_files"] = int(fields["files"])
                result[key + "_ratio"] = wall / result[key + "_s"]
                self.clear_outputs()
            if self.args.python:
                self.python_sort(result, list_path, expected)
        log("  %s: %s" % (label, describe(result)))
        self.results.append(result)
        return result

    def python_sort(self, result, list_path, expected):
        """The yardstick: python_sort.py, 32 threads, on the same list and
        server, right after the sort; its seconds over the sort's."""
        out_dir = os.path.join(self.app, "Python")
        os.makedirs(out_dir)
        # Debian's interpreter, which has the packages tools/setup.sh
        # installs (dnspython, maxminddb).
        python = "/usr/bin/python3" if os.access("/usr/bin/python3",
                                                 os.X_OK) else sys.executable
        out = subprocess.run(
            [python, os.path.join(HERE, "python_sort.py"), "--server",
             "127.0.0.1:%d" % self.dns_port, "--mmdb",
             os.path.join(self.app, "Country.mmdb"), "--rulepack",
             os.path.join(self.app, "rulepack.json"), "--threads", "32",
             list_path, out_dir], check=True, capture_output=True, text=True)
        fields = dict(kv.split("=") for kv in out.stdout.split())
        if int(fields["records"]) != expected["checked"]:
            raise Failure("python_sort.py wrote %s records of %d" % (
                fields["records"], expected["checked"]))
        result["python_s"] = float(fields["seconds"])
        result["python_ratio"] = result["python_s"] / result["wall_s"]
        self.clear_outputs()

    def run(self):
        args = self.args
        self.server = KnotServer(self.work, self.files.zones)
        try:
            log("knot serves %s on 127.0.0.1:%d" % (world_module.ZONE,
                                                    self.server.port))
            list_path, plan_path, expected = self.files.mail_list(
                "list-l%d-s%d" % (args.lines, args.seed + 1), args.lines,
                args.seed + 1)
            for rtt in args.rtt:
                self.run_at(rtt, list_path, plan_path, expected)
        finally:
            self.server.stop()

    def run_at(self, rtt, list_path, plan_path, expected):
        """Every run of one round trip: straight to the server at 0, else
        through a relay of its own."""
        args = self.args
        self.rtt = rtt
        relay = None
        if rtt > 0:
            relay = Relay(self.build, self.server.port, rtt, args.jitter,
                          args.loss, args.seed)
            log("relay on 127.0.0.1:%d: round trip %d ms, jitter %d ms, "
                "%.2f%% of answers lost" % (relay.port, rtt, args.jitter,
                                            100 * args.loss))
        self.dns_port = relay.port if relay else self.server.port
        prefix = "rtt%d-" % rtt if len(args.rtt) > 1 or rtt else ""
        try:
            if relay:
                self.bulk[rtt] = self.bulk_limit(list_path)
            # Rounds over all thread counts, so that a burst of load from
            # elsewhere does not fall on one count only.
            for _ in range(args.repeat):
                for threads in args.threads:
                    self.sort("%sfull-t%d" % (prefix, threads), list_path,
                              plan_path, expected, threads)
            best = min((r for r in aggregate(self.results)
                        if r["rtt_ms"] == rtt and "floor_ratio" in r),
                       key=lambda r: r["floor_ratio"])
            if args.long:
                lines = args.lines * 10
                path, plan, exp = self.files.mail_list(
                    "list-l%d-s%d" % (lines, args.seed + 1), lines,
                    args.seed + 1)
                self.sort("%slong-t%d" % (prefix, best["threads"]), path,
                          plan, exp, best["threads"])
            if args.paced:
                self.paced(prefix)
        finally:
            if relay:
                counters = relay.stop()
                log("relay: %d questions relayed, %d answers lost" % (
                    counters.get("relayed", 0), counters.get("lost", 0)))

    def bulk_limit(self, list_path):
        """Seconds to ask every distinct question of the list through the
        relay with 5,000 in flight (a fresh client, so nothing is cached)."""
        questions = list_path[:-len(".txt")] + ".questions"
        out = subprocess.run(
            [os.path.join(self.build, "dns_bulk"), "--server",
             "127.0.0.1:%d" % self.dns_port, "--in-flight", "5000",
             questions], check=True, capture_output=True, text=True)
        fields = dict(kv.split("=") for kv in out.stdout.split())
        log("  bulk limit: %s questions in %s s, %s unanswered" % (
            fields["questions"], fields["seconds"], fields["unanswered"]))
        return {"questions": int(fields["questions"]),
                "seconds": float(fields["seconds"]),
                "unanswered": int(fields["unanswered"])}

    def paced(self, prefix=""):
        """The default pause: threads x 20 lines a second. Cold: every line
        a domain not seen before in the run. Warm: the lines cycle over ten
        domains, so all but the first ten answers come from the cache."""
        domains = self.files.world.domains
        for threads, lines in ((10, 2000), (50, 10000)):
            if lines > len(domains):
                log("  paced %d x %d skipped: fewer domains than lines" %
                    (threads, lines))
                continue
            for kind in ("cold", "warm") * self.args.repeat:
                # Cold lists skip the most popular domains, so that no name
                # was asked for before in the run.
                chosen = domains[-lines:] if kind == "cold" else domains[:10]
                path, plan, exp = self.files.mail_list(
                    "paced-%s-%d" % (kind, lines), lines, self.args.seed + 7,
                    domains=chosen)
                result = self.sort("%spaced-%s-t%d" % (prefix, kind, threads),
                                   path, plan, exp, threads, delay_ms=None,
                                   floor=False)
                result["designed_per_s"] = threads * 20
                result["pace_ratio"] = (exp["checked"] / result["wall_s"]) / \
                    (threads * 20)


def describe(result):
    parts = ["%.2f s" % result["wall_s"],
             "%.0f lines/s" % result["lines_per_s"],
             "%d questions (%.3f x %d needed)" % (
                 result["questions"], result["dns_ratio"],
                 result["needed_questions"]),
             "peak RSS %.1f MB" % result["peak_rss_mb"],
             "%d receive-buffer drops (%d the sort's)" % (
                 result["drops"], result["client_drops"])]
    if "floor_s" in result:
        parts.append("floor %.2f s, x%.2f" % (result["floor_s"],
                                              result["floor_ratio"]))
        parts.append("kept-open floor %.2f s, x%.2f" % (
            result["kept_floor_s"], result["kept_floor_ratio"]))
    if "python_s" in result:
        parts.append("python_sort.py %.2f s, %.1f x slower" % (
            result["python_s"], result["python_ratio"]))
    parts.append("check " + result["check"])
    return ", ".join(parts)


def aggregate(results):
    """One row per run label over its repetitions: the best (shortest) wall
    time and floor, the ratio of the two, the most questions and memory."""
    rows = []
    by_label = {}
    for r in results:
        if r["label"] not in by_label:
            by_label[r["label"]] = []
            rows.append(r["label"])
        by_label[r["label"]].append(r)
    out = []
    for label in rows:
        runs = by_label[label]
        row = dict(runs[0])
        row["runs"] = len(runs)
        # The default pause is judged by its slowest run.
        pick = max if row["delay_ms"] is None else min
        row["wall_s"] = pick(r["wall_s"] for r in runs)
        row["lines_per_s"] = row["lines"] / row["wall_s"]
        row["questions"] = max(r["questions"] for r in runs)
        row["dns_ratio"] = max(r["dns_ratio"] for r in runs)
        row["peak_rss_mb"] = max(r["peak_rss_mb"] for r in runs)
        row["drops"] = max(r["drops"] for r in runs)
        row["client_drops"] = max(r["client_drops"] for r in runs)
        failed = [r["check"] for r in runs if r["check"] != "ok"]
        row["check"] = failed[0] if failed else "ok"
        if "floor_s" in row:
            for key in ("floor", "kept_floor"):
                row[key + "_s"] = min(r[key + "_s"] for r in runs)
                row[key + "_ratio"] = row["wall_s"] / row[key + "_s"]
        if "pace_ratio" in row:
            row["pace_ratio"] = min(r["pace_ratio"] for r in runs)
        if "python_s" in row:
            row["python_s"] = min(r["python_s"] for r in runs)
            row["python_ratio"] = row["python_s"] / row["wall_s"]
        out.append(row)
    return out


def report(bench):
    out = []
    load = os.getloadavg()
    out.append("Machine: %s, %d cores, %s; load average %.1f at the start, "
               "%.1f at the end; best of %d round%s" % (
                   platform.processor() or platform.machine(), os.cpu_count(),
                   platform.platform(), bench.load_at_start, load[0],
                   bench.args.repeat, "s" if bench.args.repeat > 1 else ""))
    out.append("")
    out.append("| run | threads | lines | wall s | lines/s | floor s | "
               "x floor | kept-open floor s | x kept-open | python_sort.py s "
               "| python x slower | DNS questions | x needed | peak RSS MB | "
               "drops | check |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
               "---:|---:|---:|---|")
    rows = aggregate(bench.results)

    def figure(row, key):
        return "%.2f" % row[key] if key in row else "-"
    for r in rows:
        if r["delay_ms"] is None:
            continue
        out.append("| %s | %d | %d | %.2f | %.0f | %s | %s | %s | %s | %s | "
                   "%s | %d | %.3f | %.1f | %d | %s |" % (
                       r["label"], r["threads"], r["lines"], r["wall_s"],
                       r["lines_per_s"], figure(r, "floor_s"),
                       figure(r, "floor_ratio"), figure(r, "kept_floor_s"),
                       figure(r, "kept_floor_ratio"), figure(r, "python_s"),
                       figure(r, "python_ratio"),
                       r["questions"], r["dns_ratio"], r["peak_rss_mb"],
                       r["drops"], r["check"]))
    if bench.bulk:
        local = {r["threads"]: r["wall_s"] for r in rows
                 if r["rtt_ms"] == 0 and r["delay_ms"] == 0 and
                 r["label"].endswith("full-t%d" % r["threads"])}
        out.append("")
        out.append("| round trip ms | bulk limit s | threads | sort s | "
                   "local sort s | x (bulk + local) |")
        out.append("|---:|---:|---:|---:|---:|---:|")
        for rtt, bulk in sorted(bench.bulk.items()):
            for r in rows:
                if r["rtt_ms"] != rtt or r["delay_ms"] != 0 or \
                        "full-" not in r["label"]:
                    continue
                base = local.get(r["threads"])
                out.append("| %d | %.2f | %d | %.2f | %s | %s |" % (
                    rtt, bulk["seconds"], r["threads"], r["wall_s"],
                    "%.2f" % base if base else "-",
                    "%.2f" % (r["wall_s"] / (bulk["seconds"] + base))
                    if base else "-"))
    paced = [r for r in rows if r["delay_ms"] is None]
    if paced:
        out.append("")
        out.append("| default pause | threads | lines | wall s | lines/s | "
                   "designed | ratio | check |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---|")
        for r in paced:
            out.append("| %s | %d | %d | %.2f | %.1f | %d | %.3f | %s |" % (
                r["label"], r["threads"], r["counted"], r["wall_s"],
                r["counted"] / r["wall_s"], r["designed_per_s"],
                r["pace_ratio"], r["check"]))
    return "\n".join(out)


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="bench/e2e/run.sh",
        description="Whole sorts by velmora-cli against a loopback Knot "
                    "server, measured and checked.")
    parser.add_argument("--domains", type=int, default=None,
                        help="domains in the world (default 20000)")
    parser.add_argument("--lines", type=int, default=None,
                        help="lines of the mail list (default 1000000)")
    parser.add_argument("--threads", default=None,
                        help="comma-separated thread counts "
                             "(default 1,8,32,128)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--repeat", type=int, default=1,
                        help="rounds of runs; the table shows the best wall "
                             "time and the best floor of each")
    parser.add_argument("--long", action="store_true",
                        help="also sort a list ten times longer at the best "
                             "thread count")
    parser.add_argument("--paced", action="store_true",
                        help="also measure the default pause (10 threads x "
                             "2,000 lines, 50 threads x 10,000 lines, cold "
                             "and warm)")
    parser.add_argument("--quick", action="store_true",
                        help="a small world for a smoke run: 2,000 domains, "
                             "20,000 lines, 8 threads unless given")
    parser.add_argument("--rtt", default="0",
                        help="comma-separated round trips in ms; above 0 the "
                             "sort asks through the delay relay (default 0)")
    parser.add_argument("--jitter", type=int, default=0,
                        help="the relay's further random delay, up to this "
                             "many ms")
    parser.add_argument("--loss", type=float, default=0.0,
                        help="share of answers the relay loses at random "
                             "(0.01: 1%%)")
    parser.add_argument("--dns-in-flight", type=int, default=None,
                        help="passed on to velmora-cli")
    parser.add_argument("--python", action="store_true",
                        help="also time python_sort.py (32 threads, a "
                        "per-domain cache, files kept open) on each list")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--work-dir", default=None,
                        help="where the world, app folder and logs go "
                             "(default BUILD/e2e)")
    parser.add_argument("--json", default=None,
                        help="also write the results as JSON here")
    args = parser.parse_args(argv)
    if args.quick:
        args.domains = args.domains or 2000
        args.lines = args.lines or 20000
        args.threads = args.threads or "8"
    args.domains = args.domains or 20000
    args.lines = args.lines or 1000000
    args.threads = [int(t) for t in (args.threads or "1,8,32,128").split(",")]
    args.rtt = [int(t) for t in args.rtt.split(",")]
    if args.domains < 10 or args.lines < 1 or min(args.threads) < 1 or \
            args.repeat < 1:
        parser.error("domains must be 10 or more, lines and threads 1 or more")
    return args


def main(argv):
    args = parse_args(argv)
    # A time-out's SIGTERM still stops the DNS server on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    bench = Bench(args)
    bench.run()
    print(report(bench))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(bench.results, f, indent=1)
    if bench.failed:
        log("a check FAILED")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
