#!/bin/sh
# The end-to-end benchmark: whole sorts by velmora-cli of a generated mail
# list against a loopback Knot server, measured against the bare file cost
# and checked line by line. Options: bench/e2e/run.sh --help; figures and
# how to read them: bench/README.md.
#
#   bench/e2e/run.sh [--domains N] [--lines L] [--threads 1,8,32,128]
#                    [--long] [--paced] [--quick] [--python] [--seed S]
#                    [--build-dir DIR] [--work-dir DIR] [--json FILE]
#
# Needs a build (tools/build.sh): velmora-cli and e2e_floor in build/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1
exec python3 "$here/e2e.py" "$@"
