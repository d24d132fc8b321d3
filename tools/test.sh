#!/bin/sh
# The whole test suite: dependencies, the normal build and its tests, the
# Windows build under Wine, the sanitizer builds of the tests, and a bounded
# run of every fuzz target.
set -eu
cd "$(dirname "$0")/.."
if [ "${VELMORA_SKIP_SETUP:-0}" != 1 ]; then tools/setup.sh; fi
jobs=$(nproc)

# Cheap checks first, so a fault costs minutes, not the whole run: every
# source file compiled by clang with the lock analysis, warnings as errors.
echo "== clang syntax and lock check"
CC=clang CXX=clang++ cmake -S . -B build-lint -G Ninja -DCMAKE_BUILD_TYPE=Debug > /dev/null
python3 tools/syntax-check.py build-lint -Werror

echo "== release build and tests"
tools/build.sh
ctest --test-dir build --output-on-failure -j "$jobs"

# The first run builds the Windows libraries into a cache outside the
# repository (about 40 CPU-minutes); later runs reuse it.
echo "== Windows build, under Wine"
tools/test-windows.sh

# Tests labelled "long" (ten million lines through the command line, with a
# bound on its memory) are left out of the sanitizer builds: their
# allocators make the run several times slower and its memory meaningless.
echo "== address and undefined-behaviour sanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=address \
  -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_APP=OFF
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE long

echo "== thread sanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=thread \
  -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_APP=OFF
cmake --build build-tsan
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -LE long

# The fuzz build is made with clang, so it also checks the lock annotations
# of every library and of velmora-cli (-Werror=thread-safety).
echo "== fuzz targets"
tools/fuzz.sh "${VELMORA_FUZZ_SECONDS:-60}"
