"""The memory of a whole sort of lists with long lines: the peak resident
memory of velmora-cli sorting

  long-records  a list of 4 KB lines (1 GiB by default)
  one-line      two lines of 50 MB among short ones, the last one with no
                line break

with `sort --mode tld --delay-ms 0 --quiet`. Python 3 standard library only.

  python3 bench/list_memory.py --cli build/velmora-cli [--cli OTHER ...]
      [--data DIR] [--work DIR] [--list-mib 1024]

Every --cli runs every list, one after another, in the order given; the
rule pack and country database are copied from --data (default: beside
the last velmora-cli). The lists are made once in --work and the results of each
run removed after it. Prints one line per run: the program, the list, its
size, the exit status, the wall time, the peak resident set (ru_maxrss of
the child; Linux counts this script's own memory at the fork in it, so
its peak is printed first as the floor) and the lines sorted and left out as its summary says them.
"""

import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import time

LINE_BYTES = 4096


def make_long_records(path, mib):
    lines = mib * 1024 * 1024 // LINE_BYTES
    if os.path.exists(path) and os.path.getsize(path) == lines * LINE_BYTES:
        return
    tlds = ["de", "fr", "at", "it", "nl", "se", "com"]
    with open(path, "wb") as out:
        for i in range(lines):
            head = "u%d@host%d.%s," % (i, i % 97, tlds[i % len(tlds)])
            out.write((head + "x" * (LINE_BYTES - len(head) - 2)
                       + "\r\n").encode())


def make_one_line(path):
    # Written a megabyte at a time: the child's peak counts this process's
    # own memory at the fork (Linux keeps the high-water mark across exec).
    mb = 1000 * 1000
    with open(path, "wb") as out:
        out.write(b"first@a.de\n")
        for _ in range(50):
            out.write(b"y" * mb)
        out.write(b"@b.fr\nlast@c.at\n")
        for _ in range(50):
            out.write(b"z" * mb)


def run(cli, app, out_dir, list_path):
    shutil.rmtree(out_dir, ignore_errors=True)
    args = [cli, "--app-dir", app, "sort", "--mode", "tld", "--delay-ms",
            "0", "--quiet", "--output-dir", out_dir, list_path]
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    err = child.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.monotonic() - start
    shutil.rmtree(out_dir, ignore_errors=True)
    sorted_lines = re.search(r"Sorted ([0-9,]+) line", err)
    left_out = re.search(r"([0-9,]+) lines? longer than 1 MiB", err)
    return (child.returncode, seconds, usage.ru_maxrss,
            sorted_lines.group(1) if sorted_lines else "?",
            left_out.group(1) if left_out else "0", err)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", action="append", required=True)
    parser.add_argument("--data")
    parser.add_argument("--work", default="/tmp/velmora-list-memory")
    parser.add_argument("--list-mib", type=int, default=1024)
    options = parser.parse_args()
    os.makedirs(options.work, exist_ok=True)
    app = os.path.join(options.work, "app")
    os.makedirs(app, exist_ok=True)
    beside = options.data or os.path.dirname(os.path.abspath(options.cli[-1]))
    for name in ("rulepack.json", "Country.mmdb"):
        shutil.copyfile(os.path.join(beside, name), os.path.join(app, name))
    lists = {
        "long-records": os.path.join(options.work, "long_records.txt"),
        "one-line": os.path.join(options.work, "one_line.txt"),
    }
    make_long_records(lists["long-records"], options.list_mib)
    make_one_line(lists["one-line"])
    print("this script's own peak (a floor for every figure): %d KB" %
          resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
    print("program\tlist\tMB\texit\tseconds\tpeak KB\tsorted\ttoo long")
    failed = False
    for cli in options.cli:
        for name, path in lists.items():
            code, seconds, peak, sorted_lines, left_out, err = run(
                cli, app, os.path.join(options.work, "out"), path)
            print("%s\t%s\t%.0f\t%d\t%.1f\t%d\t%s\t%s" % (
                cli, name, os.path.getsize(path) / 1e6, code, seconds, peak,
                sorted_lines, left_out), flush=True)
            if code != 0:
                failed = True
                sys.stderr.write(err)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
