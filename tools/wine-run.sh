#!/bin/sh
# Runs a program of the Windows build under Wine, quietly, in the build's own
# Wine prefix (build-windows/wine-prefix unless WINEPREFIX is set): the
# cross-build's emulator for tests. Start tools/wine-run.sh --server first
# when several runs follow one another, so they share one wineserver.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$root/build-windows/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: their installers would ask on first start.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
case "${1:-}" in
  --server)
    # Detached, with nothing inherited: otherwise a caller reading our
    # output (ctest) waits for the pipes the server's services hold.
    mkdir -p "$WINEPREFIX"
    setsid wineserver -p < /dev/null > /dev/null 2>&1 &
    # The prefix is made on first use, which takes a while: do it now.
    wine cmd /c exit < /dev/null > /dev/null 2>&1 || true
    ;;
  --stop-server) wineserver -k 2>/dev/null || true ;;
  *) exec wine "$@" ;;
esac
