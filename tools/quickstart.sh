#!/bin/sh
# A fresh machine to a first result: installs the dependencies, builds the
# programs and their data files, and runs the main job on the shipped data.
# The tests, benchmarks and test programs are left for tools/build.sh (or
# tools/test.sh), which build everything in the same build/.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
VELMORA_TARGETS="velmora-cli Velmora country_database" tools/build.sh
build/velmora-cli check-rules
build/velmora-cli sort --mode 3 --threads 1 --delay-ms 0 data/example-mail-list.txt
