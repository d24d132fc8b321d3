#!/bin/sh
# Configures and builds Velmora into build/ (executables and data files side
# by side). Extra arguments go to the CMake configure step. With
# VELMORA_TARGETS set (a list of target names), only those targets and what
# they need are built; by default, everything.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
# shellcheck disable=SC2086 # the list is split into targets on purpose
cmake --build build ${VELMORA_TARGETS:+--target $VELMORA_TARGETS}
