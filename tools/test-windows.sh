#!/bin/sh
# The Windows build's checks, run by tools/test.sh after the Linux build:
# cross-builds it (tools/build-windows.sh), runs its test programs under Wine
# (CMake's cross-compiling emulator, tools/wine-run.sh), compares
# velmora-cli.exe with the Linux velmora-cli on the same app folder, DNS
# modes against the loopback server included, and drives the window (the
# build with its test hook, Velmora-test-hooks.exe) under
# Xvfb (a screenshot lands in build-windows/velmora-windows.png).
#
# Wine checks that the Windows build works; it is not Windows.
set -eu
cd "$(dirname "$0")/.."
for tool in build/velmora-cli build/x_close_window; do
  [ -x "$tool" ] || { echo "test-windows.sh: $tool is missing: run tools/build.sh first" >&2; exit 1; }
done
tools/build-windows.sh

export WINEPREFIX="$PWD/build-windows/wine-prefix"
dns_work=$(mktemp -d)
cleanup() {
  tools/dns_test_server.sh stop "$dns_work" || true
  tools/wine-run.sh --stop-server
  rm -rf "$dns_work"
}
trap cleanup EXIT
tools/wine-run.sh --server

echo "== Windows test programs under Wine"
ctest --test-dir build-windows --output-on-failure -j "$(nproc)" --timeout 300

echo "== velmora-cli.exe against velmora-cli, and the window on Xvfb"
port=$(tools/dns_test_server.sh start "$dns_work" tests/resolve/zones)
VELMORA_TEST_DNS_PORT="$port" \
VELMORA_LINUX_CLI="$PWD/build/velmora-cli" \
VELMORA_WINDOWS_CLI="$PWD/build-windows/velmora-cli.exe" \
VELMORA_WINDOWS_APP="$PWD/build-windows/Velmora-test-hooks.exe" \
VELMORA_WINE_RUN="$PWD/tools/wine-run.sh" \
VELMORA_DATA_DIR="$PWD/build" \
VELMORA_TEST_MMDB="$PWD/build/tests/resolve/fixtures/country-test.mmdb" \
VELMORA_CLOSE_TOOL="$PWD/build/x_close_window" \
VELMORA_SHOT_DIR="$PWD/build-windows" \
PYTHONDONTWRITEBYTECODE=1 \
  python3 -m unittest -v tests/windows/same_answers_test.py tests/windows/window_wine_test.py
