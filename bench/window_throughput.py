#!/usr/bin/env python3
"""Lines per second of a full-speed sort through the real window, against
velmora-cli sort on the same list, and how quickly the window still answers
while it runs.

    bench/window_throughput.py BUILD_DIR [LINES] [THREADS]

Both sort the same generated list in the TLD-only mode (no DNS) with no
pause after a line. The window runs on a private Xvfb and is driven through
its own controls (tests/app/window_driver.py), as the window built with its
test hook (Velmora-test-hooks, which the driver's state dumps need; the build
must have its tests on); it is timed from the click on
Start until its status line says "Stop", and while it runs the time it takes
to answer a state-dump request (a UI-thread timer of 50 ms, so 50 ms is the
floor) is sampled. The command line is timed around the whole process.
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "app"))
import window_driver as wd  # noqa: E402

TLD_ONLY_MODE_ID = 3


def write_list(path, lines):
    domains = ["mail.de", "shop.fr", "site.it", "example.com", "post.nl",
               "web.es", "host.pl", "net.se"]
    with open(path, "w") as out:
        for i in range(lines):
            out.write("user%d@%s\n" % (i, domains[i % len(domains)]))


def cli_rate(build, workdir, listpath, lines, threads):
    appdir = os.path.join(workdir, "cli")
    os.makedirs(appdir)
    for name in ("rulepack.json", "Country.mmdb"):
        shutil.copy2(os.path.join(build, name), appdir)
    started = time.monotonic()
    subprocess.run([os.path.join(build, "velmora-cli"), "--app-dir", appdir,
                    "sort", "--mode", str(TLD_ONLY_MODE_ID), "--threads",
                    str(threads), "--delay-ms", "0", "--quiet", listpath],
                   check=True, stdout=subprocess.DEVNULL)
    return lines / (time.monotonic() - started)


def window_rate(build, workdir, listpath, lines, threads):
    xvfb = wd.Xvfb()
    session = None
    try:
        session = wd.WindowSession(
            xvfb, os.path.join(build, "Velmora-test-hooks"),
            [(os.path.join(build, "rulepack.json"), "rulepack.json"),
             (os.path.join(build, "Country.mmdb"), "Country.mmdb")],
            os.path.join(build, "x_close_window"),
            os.path.join(workdir, "window"),
            "[Velmora]\nLineDelayMs=0\nThreadCount=%d\nCountryModeId=%d\n" %
            (threads, TLD_ONLY_MODE_ID))
        session.start()
        session.find_main_window()
        idle = session.dump()
        items = idle["item.1008.items"].split("|")
        if items[int(idle["item.1008.selection"])] != "TLD only (no DNS)":
            raise wd.DriverError("the TLD-only mode is not selected")
        wd.choose_file(session, listpath)
        started = time.monotonic()
        session.click(wd.rect_of(idle, 1003))
        latencies = []
        while True:
            asked = time.monotonic()
            dump = session.dump(timeout=60)
            latencies.append(time.monotonic() - asked)
            if dump["status.0"] == "Stop" and dump["item.1003.text"] == "Start":
                break
            time.sleep(0.05)
        elapsed = time.monotonic() - started
        checked = wd.checked_count(dump)
        if checked != lines:
            raise wd.DriverError("the window counted %d of %d lines" %
                                 (checked, lines))
        session.request_close()
        session.wait_exit()
        return lines / elapsed, latencies
    finally:
        if session is not None:
            session.stop()
        xvfb.stop()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    lines = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    threads = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    workdir = wd.make_workdir("velmora-throughput-")
    try:
        listpath = os.path.join(workdir, "list.txt")
        write_list(listpath, lines)
        cli = cli_rate(build, workdir, listpath, lines, threads)
        window, latencies = window_rate(build, workdir, listpath, lines,
                                        threads)
        print("lines %d, threads %d" % (lines, threads))
        print("velmora-cli sort: %8.0f lines/s" % cli)
        print("Velmora window:   %8.0f lines/s (%.0f%% of the command line)" %
              (window, 100 * window / cli))
        print("window answers a dump request during the run in: median "
              "%.0f ms, worst %.0f ms (%d requests)" %
              (1000 * statistics.median(latencies), 1000 * max(latencies),
               len(latencies)))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
