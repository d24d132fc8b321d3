#!/usr/bin/env python3
"""Kills velmora-cli sort with SIGKILL at random instants and resumes it
until it is done, then checks every output file against an uninterrupted
run of the same list: file by file, as multisets of records, with no record
cut short, none twice and none missing. Also a full disk at a random point
(a small tmpfs, as root), freed, then resumed; and a second sort of a list
without --resume or --again, which must append nothing.

  bench/resume_soak.py [--kills 50] [--lines 20000] [--seed 1]
                       [--build-dir build] [--work-dir DIR] [--no-dns]
                       [--no-disk-full]

The cases go round: short records (LINES of them) and records of 2 to 12
KB (LINES / 20), --delay-ms 0 and the default pace, the TLD mode and (unless --no-dns) the rule pack's
first mode against a loopback Knot server (tools/dns_test_server.sh) over
the end-to-end benchmark's world (bench/e2e/world.py). Figures:
bench/README.md.
"""

import argparse
import collections
import os
import random
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, "e2e"))

TLDS = ["de", "fr", "jp", "uk", "it", "es", "nl", "at", "ch", "pl", "com",
        "example"]


def log(text):
    print(text, file=sys.stderr, flush=True)


def make_list(path, lines, long_records, domains, rng):
    with open(path, "wb") as f:
        for i in range(lines):
            record = "u%d@%s" % (i, rng.choice(domains))
            if long_records:
                # A CSV record: the address, then 2 to 12 KB of other fields.
                record += "," + "x" * rng.randint(2048, 12288)
            f.write(record.encode("ascii") + b"\n")


def records_of(result_dir):
    """{file name: Counter of records}, and the names of files that do not
    end on a whole record or are fragments moved aside."""
    files, bad = {}, []
    for name in sorted(os.listdir(result_dir)):
        path = os.path.join(result_dir, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if ".fragment" in name or (data and not data.endswith(b"\r\n")):
            bad.append(name)
        files[name] = collections.Counter(data.split(b"\r\n")[:-1])
    return files, bad


def result_dirs(out):
    return [os.path.join(out, d) for d in os.listdir(out)
            if os.path.isdir(os.path.join(out, d))]


class Soak:
    def __init__(self, args):
        self.args = args
        self.cli = os.path.abspath(os.path.join(args.build_dir, "velmora-cli"))
        self.work = os.path.abspath(args.work_dir or
                                    os.path.join(args.build_dir, "resume"))
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.rng = random.Random(args.seed)
        self.app = os.path.join(self.work, "app")
        os.makedirs(self.app)
        shutil.copy(os.path.join(args.build_dir, "rulepack.json"), self.app)
        shutil.copy(os.path.join(args.build_dir, "Country.mmdb"), self.app)
        self.dns = None
        self.server = None
        if not args.no_dns:
            import e2e  # noqa: E402
            files = e2e.WorldFiles(self.work, args.seed, 2000,
                                   os.path.join(args.build_dir,
                                                "rulepack.json"),
                                   os.path.join(ROOT, "data",
                                                "countries.csv"))
            self.dns_app = os.path.join(self.work, "dns-app")
            os.makedirs(self.dns_app)
            shutil.copy(os.path.join(args.build_dir, "rulepack.json"),
                        self.dns_app)
            shutil.copy(files.mmdb, os.path.join(self.dns_app, "Country.mmdb"))
            self.server = e2e.KnotServer(self.work, files.zones)
            self.dns = (files.world.domains, self.server.port)
        self.references = {}
        self.figures = collections.Counter()

    def command(self, case, out, extra):
        mode, long_records, delay = case
        app = self.app if mode == "tld" else self.dns_app
        cmd = [self.cli, "--app-dir", app]
        if mode != "tld":
            cmd += ["--dns-server", "127.0.0.1:%d" % self.dns[1]]
        cmd += ["sort", "--quiet", "--threads", "8", "--output-dir", out]
        if mode == "tld":
            cmd += ["--mode", "tld"]
        return cmd + extra

    def list_of(self, case):
        mode, long_records, _ = case
        key = (mode, long_records)
        path = os.path.join(self.work, "list-%s-%s.txt" %
                            (mode, "long" if long_records else "short"))
        if not os.path.exists(path):
            domains = TLDS if mode == "tld" else self.dns[0][:2000]
            domains = ["d%d.%s" % (i, t) for i in range(50) for t in domains] \
                if mode == "tld" else domains
            make_list(path, self.args.lines // (20 if long_records else 1),
                      long_records, domains,
                      random.Random(self.args.seed * 4 + (mode == "tld") * 2 +
                                    long_records))
        return path

    def reference(self, case):
        mode, long_records, _ = case
        key = (mode, long_records)
        if key not in self.references:
            out = os.path.join(self.work, "ref-%s-%d" % key)
            lst = self.list_of(case)
            r = subprocess.run(self.command(case, out,
                                            ["--delay-ms", "0", lst]),
                               capture_output=True)
            if r.returncode != 0:
                raise SystemExit("the reference run failed: %s" %
                                 r.stderr.decode(errors="replace"))
            (d,) = result_dirs(out)
            files, bad = records_of(d)
            assert not bad, bad
            self.references[key] = files
        return self.references[key]

    def compare(self, case, out, label):
        want = self.reference(case)
        dirs = result_dirs(out)
        if len(dirs) != 1:
            return "%s: %d result directories" % (label, len(dirs))
        got, bad = records_of(dirs[0])
        cut = len(bad)
        dup = missing = extra = 0
        for name in set(want) | set(got):
            w, g = want.get(name, collections.Counter()), \
                got.get(name, collections.Counter())
            dup += sum(max(0, c - 1) for c in g.values())
            missing += sum((w - g).values())
            extra += sum((g - w).values())
        self.figures["cut"] += cut
        self.figures["duplicates"] += dup
        self.figures["missing"] += missing
        self.figures["not in the reference"] += extra
        if cut or dup or missing or extra:
            return ("%s: %d cut, %d duplicates, %d missing, %d not in the "
                    "reference" % (label, cut, dup, missing, extra))
        return None

    def resume_until_done(self, case, out, lst, label):
        for attempt in range(20):
            r = subprocess.run(self.command(case, out, ["--resume",
                                                        "--delay-ms", "0",
                                                        lst]),
                               capture_output=True)
            self.figures["resumes"] += 1
            if r.returncode == 0:
                return None
            if attempt == 0 and b"No unfinished run of" in r.stderr:
                # Killed before its journal began: there is nothing to
                # resume, and a new run sorts the list.
                self.figures["killed before the journal began"] += 1
                r = subprocess.run(self.command(case, out, ["--delay-ms", "0",
                                                            lst]),
                                   capture_output=True)
                if r.returncode == 0:
                    return None
        return "%s: not done after 20 resumes: %s" % (
            label, r.stderr.decode(errors="replace")[-400:])

    def kill_trial(self, i, case):
        mode, long_records, delay = case
        label = "kill %d (%s, %s records, --delay-ms %d)" % (
            i, mode, "2-12 KB" if long_records else "short", delay)
        out = os.path.join(self.work, "kill-%d" % i)
        lst = self.list_of(case)
        self.reference(case)
        proc = subprocess.Popen(self.command(case, out,
                                             ["--delay-ms", str(delay), lst]),
                                stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        # An instant within the run: a full-speed run is over in a second or
        # two, a paced one goes on.
        time.sleep(self.rng.uniform(0.02, 1.0 if delay == 0 else 4.0))
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
            self.figures["killed mid-run"] += 1
        else:
            self.figures["ended before the kill"] += 1
        proc.wait()
        problem = self.resume_until_done(case, out, lst, label)
        problem = problem or self.compare(case, out, label)
        # Sorting the finished list again without a flag appends nothing.
        r = subprocess.run(self.command(case, out, ["--delay-ms", "0", lst]),
                           capture_output=True)
        if r.returncode != 1:
            problem = problem or "%s: a second sort was not refused" % label
        problem = problem or self.compare(case, out, label + " re-run")
        shutil.rmtree(out, ignore_errors=True)
        return problem

    def disk_full_trial(self, i):
        """A tmpfs too small for the run; then room, and --resume."""
        case = ("tld", True, 0)
        label = "disk full %d" % i
        out = os.path.join(self.work, "full-%d" % i)
        os.makedirs(out)
        lst = self.list_of(case)
        want = self.reference(case)
        total = sum(sum(len(r) + 2 for r in c.elements())
                    for c in want.values())
        room = self.rng.randint(total // 5, total * 4 // 5)
        if subprocess.run(["mount", "-t", "tmpfs", "-o",
                           "size=%d" % room, "tmpfs", out]).returncode:
            return "skipped"
        try:
            r = subprocess.run(self.command(case, out, ["--delay-ms", "0",
                                                        lst]),
                               capture_output=True)
            stopped = b"The disk is full: the run stopped after" in r.stderr
            if r.returncode != 1 or not stopped:
                return "%s: exit %d, %s" % (label, r.returncode,
                                            r.stderr[-300:])
            # An unfinished run is refused without a flag, appending nothing.
            before, _ = records_of(result_dirs(out)[0])
            r = subprocess.run(self.command(case, out, ["--delay-ms", "0",
                                                        lst]),
                               capture_output=True)
            after, _ = records_of(result_dirs(out)[0])
            if r.returncode != 1 or before != after:
                return "%s: an unfinished run's list was sorted again" % label
            subprocess.run(["mount", "-o", "remount,size=%d" % (total * 3),
                            out], check=True)
            problem = self.resume_until_done(case, out, lst, label)
            return problem or self.compare(case, out, label)
        finally:
            subprocess.run(["umount", out])

    def run(self):
        cases = [(mode, long_records, delay)
                 for mode in (["tld"] + ([] if self.args.no_dns else ["dns"]))
                 for long_records in (False, True) for delay in (0, 50)]
        problems = []
        started = time.time()
        for i in range(self.args.kills):
            case = cases[i % len(cases)]
            problem = self.kill_trial(i, case)
            self.figures["kills"] += 1
            if problem:
                problems.append(problem)
                log(problem)
        if not self.args.no_disk_full:
            for i in range(self.args.disk_full):
                problem = self.disk_full_trial(i)
                if problem == "skipped":
                    log("disk full: no tmpfs (needs root)")
                    break
                self.figures["disk full runs"] += 1
                if problem:
                    problems.append(problem)
                    log(problem)
        if self.server:
            self.server.stop()
        for key in sorted(self.figures):
            print("%s: %d" % (key, self.figures[key]))
        print("problems: %d (%.0f s)" % (len(problems), time.time() - started))
        return 1 if problems else 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--kills", type=int, default=50)
    p.add_argument("--disk-full", type=int, default=3)
    p.add_argument("--lines", type=int, default=20000)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    p.add_argument("--work-dir")
    p.add_argument("--no-dns", action="store_true")
    p.add_argument("--no-disk-full", action="store_true")
    return Soak(p.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
