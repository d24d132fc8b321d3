#!/bin/sh
# Configures and builds Velmora into build/ (executables and data files side
# by side). Extra arguments go to the CMake configure step.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build
