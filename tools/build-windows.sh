#!/bin/sh
# Cross-builds Velmora for 64-bit Windows into build-windows/: velmora-cli.exe,
# Velmora.exe, rulepack.json and Country.mmdb side by side, the test programs
# (run under Wine by tools/test-windows.sh) and the zip a user unpacks and
# runs, build-windows/velmora-<version>-windows-x64.zip.
#
# Installs what it needs first (tools/setup-windows.sh; VELMORA_SKIP_SETUP=1
# skips that) and builds the libraries once into a cache outside the
# repository (tools/windows-deps.sh). Extra arguments go to the CMake
# configure step.
set -eu
cd "$(dirname "$0")/.."
if [ "${VELMORA_SKIP_SETUP:-0}" != 1 ]; then tools/setup-windows.sh; fi
# Two prefixes, one a line: the four libraries', then libidn2's.
prefixes=$(tools/windows-deps.sh)
deps=$(echo "$prefixes" | sed -n 1p)
idn2=$(echo "$prefixes" | sed -n 2p)
[ -n "$deps" ] && [ -n "$idn2" ] || { echo "build-windows.sh: tools/windows-deps.sh named no prefixes" >&2; exit 1; }
# The cross-built libraries' pkg-config files only, never the build
# machine's own.
export PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig:$idn2/lib/pkgconfig"
export PKG_CONFIG_PATH=
cmake -S . -B build-windows -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DVELMORA_WINDOWS_DEPS="$deps;$idn2" \
  -DwxWidgets_CONFIG_EXECUTABLE="$deps/bin/wx-config" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/tools/wine-run.sh" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_APP=ON -DVELMORA_BUILD_TESTS=ON \
  -DVELMORA_BUILD_BENCH=OFF "$@"
cmake --build build-windows
cmake --build build-windows --target windows_zip
