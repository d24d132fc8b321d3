#!/usr/bin/env python3
"""What `velmora-cli sort --explain FILE` costs: wall time and peak resident
memory of the same sort with and without it, runs alternated.

    bench/explain_cost.py BUILD [--lines 1000000] [--domains 200000]
                          [--repeat 1] [--threads 4] [--work DIR]

Writes a list of LINES lines over DOMAINS distinct domains (each domain a
random label under one of a few dozen country and generic TLDs; a line's
domain is drawn at random, so every domain appears about LINES/DOMAINS
times, some in capitals) and sorts it with `velmora-cli sort --mode tld
--delay-ms 0 --quiet` from BUILD (its Country.mmdb and rulepack.json), each
run into a result folder of its own. Prints one line per run: wall
seconds, peak resident memory (the child's own, from wait4), the size of
the explanation, and its first rows. TLD mode asks no DNS, so the figures
are those of the explanation's table and file, not of a network.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

TLDS = [".de", ".fr", ".it", ".co.uk", ".ru", ".pl", ".nl", ".es", ".at",
        ".ch", ".se", ".com.br", ".jp", ".cn", ".in", ".com", ".net", ".org",
        ".info", ".biz", ".com.au", ".ca", ".us", ".be", ".dk", ".no", ".fi",
        ".cz", ".gr", ".pt", ".hu", ".ro", ".ua", ".tr", ".mx", ".ar"]


def write_list(path, lines, domains, seed):
    rng = random.Random(seed)
    names = []
    for i in range(domains):
        label = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz")
                        for _ in range(rng.randint(5, 12)))
        names.append("%s%d%s" % (label, i, rng.choice(TLDS)))
    with open(path, "w", newline="\n") as out:
        for i in range(lines):
            # Every domain at least once, then at random.
            name = names[i] if i < domains else names[rng.randrange(domains)]
            if rng.random() < 0.05:
                name = name.upper()
            out.write("user%d@%s\n" % (i, name))


def run(cli, app_dir, work, list_path, explain, threads):
    out_dir = tempfile.mkdtemp(prefix="out-", dir=work)
    args = [cli, "--app-dir", app_dir, "sort", "--mode", "tld", "--delay-ms",
            "0", "--threads", str(threads), "--quiet", "--output-dir",
            out_dir]
    csv = None
    if explain:
        csv = os.path.join(work, "why.csv")
        args += ["--explain", csv]
    args.append(list_path)
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    err = child.stderr.read().decode("utf-8", "replace")
    child.stderr.close()
    shutil.rmtree(out_dir)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("velmora-cli failed:\n" + err)
    rows = []
    size = 0
    if csv:
        size = os.path.getsize(csv)
        with open(csv, encoding="utf-8", newline="") as f:
            rows = [f.readline().rstrip("\r\n") for _ in range(4)]
            count = sum(1 for _ in f) + 3
        rows.append("(%d rows)" % count)
        os.remove(csv)
    return wall, usage.ru_maxrss / 1024.0, size, rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--domains", type=int, default=200000)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--work")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    cli = os.path.join(build, "velmora-cli")
    work = options.work or tempfile.mkdtemp(prefix="explain-cost-")
    os.makedirs(work, exist_ok=True)
    list_path = os.path.join(work, "list.txt")
    write_list(list_path, options.lines, options.domains, 1)
    print("%d lines, %d distinct domains, %d threads, list %.1f MB" % (
        options.lines, options.domains, options.threads,
        os.path.getsize(list_path) / 1e6))
    for round_ in range(options.repeat):
        for explain in (False, True):
            wall, rss, size, rows = run(cli, build, work, list_path, explain,
                                        options.threads)
            print("round %d %-16s %7.2f s  peak RSS %7.1f MB%s" % (
                round_ + 1, "with --explain" if explain else "without",
                wall, rss,
                "  explanation %.1f MB" % (size / 1e6) if explain else ""))
            for row in rows if round_ == 0 else []:
                print("    " + row)
    if not options.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
