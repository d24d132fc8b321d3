#!/bin/sh
# The whole test suite, cheapest checks first so that a fault costs minutes,
# not the whole run: dependencies; every source and test file compiled by
# clang with the lock analysis; the normal build and its tests; the address
# and undefined-behaviour sanitizer and thread sanitizer builds of the
# tests; a bounded run of every fuzz target; the Windows build under Wine,
# whose libraries take longest to build the first time.
set -eu
cd "$(dirname "$0")/.."
if [ "${VELMORA_SKIP_SETUP:-0}" != 1 ]; then tools/setup.sh; fi
jobs=$(nproc)
# A test without a time limit of its own gets this one.
ctest_run() { ctest --output-on-failure -j "$jobs" --timeout 300 "$@"; }

echo "== clang syntax and lock check"
CC=clang CXX=clang++ cmake -S . -B build-lint -G Ninja -DCMAKE_BUILD_TYPE=Debug > /dev/null
python3 tools/syntax-check.py build-lint -Werror

echo "== release build and tests"
tools/build.sh
ctest_run --test-dir build

# Tests labelled "long" (ten million lines through the command line, with a
# bound on its memory) are left out of the sanitizer builds: their
# allocators make the run several times slower and its memory meaningless.
echo "== address and undefined-behaviour sanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=address \
  -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_APP=OFF
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 ctest_run --test-dir build-asan -LE long

echo "== thread sanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=thread \
  -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_APP=OFF
cmake --build build-tsan
TSAN_OPTIONS=halt_on_error=1 ctest_run --test-dir build-tsan -LE long

echo "== fuzz targets"
tools/fuzz.sh "${VELMORA_FUZZ_SECONDS:-60}"

# The first run builds the Windows libraries into a cache outside the
# repository (about 40 CPU-minutes); later runs reuse it.
echo "== Windows build, under Wine"
tools/test-windows.sh
