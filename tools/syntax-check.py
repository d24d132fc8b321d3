#!/usr/bin/env python3
"""Compiles every source file of a configured build with -fsyntax-only.

The cheap first check of tools/test.sh: with clang it runs the lock analysis
(-Wthread-safety, an error in every clang build) over every library, program
and test in a few minutes, before any long build starts.

    syntax-check.py BUILD_DIR [EXTRA_FLAG...]

BUILD_DIR is a configured (not necessarily built) CMake build with
compile_commands.json. Exits non-zero when any file fails to compile.
"""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


def syntax_only(entry, extra):
    args = entry.get("arguments") or shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg == "-c":
            continue
        out.append(arg)
    return out[:1] + ["-fsyntax-only"] + extra + out[1:]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    extra = sys.argv[2:]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    # One check per source file: a file built into two targets with the same
    # flags needs compiling once.
    seen = set()
    jobs = []
    for entry in entries:
        command = syntax_only(entry, extra)
        key = (entry["file"], tuple(a for a in command if a.startswith("-D")))
        if key in seen:
            continue
        seen.add(key)
        jobs.append((entry["file"], entry["directory"], command))

    def run(job):
        path, directory, command = job
        done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return path, done.returncode, done.stdout + done.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for path, code, output in pool.map(run, jobs):
            if output:
                sys.stderr.write(output)
            if code != 0:
                failed += 1
                print(f"syntax-check: {os.path.relpath(path)} failed", file=sys.stderr)
    print(f"syntax-check: {len(jobs)} files, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
