#!/bin/sh
# A fresh machine to a first result: installs the dependencies, builds, and
# runs the main job on the shipped data.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
build/velmora-cli check-rules
build/velmora-cli sort --mode 3 --threads 1 --delay-ms 0 data/example-mail-list.txt
