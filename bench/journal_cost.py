"""What a run's journal costs over a long list, and what one line that
cannot be written does to it: whole sorts by velmora-cli

  plain       a list of --lines lines (1,000,000 by default) over .de, .fr,
              .at, .it, .nl, .se and .com
  one-failed  the same list, but its result directory holds a folder where
              the file of its one .va line would go, so that one line of
              the run cannot be written

with `sort --mode tld --delay-ms 0 --threads 4 --quiet --output-dir DIR`.
Python 3 standard library only.

  python3 bench/journal_cost.py --cli build/velmora-cli [--cli OTHER ...]
      [--lines 1000000] [--rounds 1] [--work DIR] [--data DIR]

Every --cli runs every list in turn, round after round, so that a change
of the machine's load falls on all of them alike. For each run: the exit
status, the wall time, the peak resident memory (GNU time), and the run's
journal state: the largest it was seen while the run went on (sampled
every 20 ms) and its size at the end. A state that grows with the run
(a bitmap of every line after the unwritten one) shows in both.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import threading
import time

TLDS = ["de", "fr", "at", "it", "nl", "se", "com"]


def make_list(path, lines):
    if os.path.exists(path) and os.path.getsize(path) > 0:
        with open(path, "rb") as f:
            if sum(1 for _ in f) == lines:
                return
    with open(path + ".tmp", "w") as out:
        for i in range(lines):
            # The one line that goes to Vatican City, early in the list.
            tld = "va" if i == 10 else TLDS[i % len(TLDS)]
            out.write("user%d@host%d.example.%s\n" % (i, i % 997, tld))
    os.replace(path + ".tmp", path)


class StateWatch:
    """Samples the size of every journal state under `folder` until
    stopped."""

    def __init__(self, folder):
        self.folder = folder
        self.largest = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def sizes(self):
        pattern = os.path.join(glob.escape(self.folder), "*", ".velmora",
                               "run-*.run")
        sizes = []
        for path in glob.glob(pattern):
            try:
                sizes.append(os.path.getsize(path))
            except OSError:
                pass
        return sizes

    def run(self):
        while not self.done.wait(0.02):
            self.largest = max([self.largest] + self.sizes())

    def stop(self):
        self.done.set()
        self.thread.join()
        end = self.sizes()
        self.largest = max([self.largest] + end)
        return self.largest, max(end) if end else 0


def sort(cli, data, work, list_path, kind):
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    if kind == "one-failed":
        # The rule pack's template, as the run will expand it today.
        name = time.strftime("Result_%Y-%m-%d")
        os.makedirs(os.path.join(out, name, "Vatican City.txt"))
    app = os.path.join(work, "app")
    os.makedirs(app, exist_ok=True)
    for name in ("Country.mmdb", "rulepack.json"):
        shutil.copy(os.path.join(data, name), os.path.join(app, name))
    rss_path = os.path.join(work, "rss")
    command = ["/usr/bin/time", "-f", "%M", "-o", rss_path, cli, "--app-dir",
               app, "--dns-server", "127.0.0.1:9", "sort", "--mode", "tld",
               "--delay-ms", "0", "--threads", "4", "--quiet",
               "--output-dir", out, list_path]
    watch = StateWatch(out)
    started = time.perf_counter()
    status = subprocess.run(command, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - started
    largest, end = watch.stop()
    with open(rss_path) as f:
        rss_kb = int([line for line in f.read().split("\n") if line.strip()][-1])
    shutil.rmtree(out, ignore_errors=True)
    return status, wall, rss_kb, largest, end


def main(argv):
    parser = argparse.ArgumentParser(prog="bench/journal_cost.py")
    parser.add_argument("--cli", action="append", required=True)
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--work", default=None)
    parser.add_argument("--data", default=None,
                        help="Country.mmdb and rulepack.json (default: "
                             "beside the last --cli)")
    args = parser.parse_args(argv)
    data = args.data or os.path.dirname(os.path.abspath(args.cli[-1]))
    work = os.path.abspath(args.work or os.path.join(data, "journal-cost"))
    os.makedirs(work, exist_ok=True)
    list_path = os.path.join(work, "list-%d.txt" % args.lines)
    make_list(list_path, args.lines)
    print("load average %.1f at the start" % os.getloadavg()[0])
    print("| round | cli | list | exit | wall s | peak RSS MB | "
          "largest state B | last state B |")
    print("|---:|---|---|---:|---:|---:|---:|---:|")
    for round_ in range(1, args.rounds + 1):
        for kind in ("plain", "one-failed"):
            for cli in args.cli:
                status, wall, rss_kb, largest, end = sort(
                    os.path.abspath(cli), data, work, list_path, kind)
                print("| %d | %s | %s | %d | %.2f | %.1f | %d | %d |" % (
                    round_, cli, kind, status, wall, rss_kb / 1024.0,
                    largest, end), flush=True)
    print("load average %.1f at the end" % os.getloadavg()[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
