#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time,
# seeded from fuzz/corpus/<target>. Any crash, hang or sanitizer report fails.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_APP=OFF
cmake --build build-fuzz
for target in build-fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work="build-fuzz/corpus-$name"
  mkdir -p "$work"
  seeds="fuzz/corpus/${name#fuzz_}"
  echo "-- $name for ${seconds}s"
  if [ -d "$seeds" ]; then
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$work" "$seeds"
  else
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$work"
  fi
done
