#!/bin/sh
# A loopback authoritative DNS server (Knot DNS) for benchmarks and manual
# runs, serving every NAME.zone file of a folder as zone NAME on 127.0.0.1.
#
#   dns_test_server.sh start WORKDIR ZONEDIR [PORT]
#       starts knotd in the background with its configuration, storage and
#       control socket under WORKDIR (created), on PORT or a free port, waits
#       until every zone is served and prints the port
#   dns_test_server.sh stop WORKDIR      stops it and waits for it to end
#   dns_test_server.sh stats WORKDIR     prints the server's counters
#
# Never listens beyond 127.0.0.1.
set -eu

usage() {
  echo "usage: $0 start WORKDIR ZONEDIR [PORT] | stop WORKDIR | stats WORKDIR" >&2
  exit 2
}

knotd=$(command -v knotd || echo /usr/sbin/knotd)
knotc=$(command -v knotc || echo /usr/sbin/knotc)

free_port() {
  python3 -c 'import socket
while True:
    t = socket.socket(); t.bind(("127.0.0.1", 0)); port = t.getsockname()[1]
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        u.bind(("127.0.0.1", port)); print(port); break
    except OSError:
        pass
    finally:
        u.close(); t.close()'
}

start() {
  work=$1 zones=$2 port=${3:-0}
  [ -d "$zones" ] || { echo "$0: no zone folder $zones" >&2; exit 1; }
  mkdir -p "$work/run" "$work/storage"
  work=$(cd "$work" && pwd) zones=$(cd "$zones" && pwd)
  if [ -f "$work/run/knot.pid" ] && kill -0 "$(cat "$work/run/knot.pid")" 2>/dev/null; then
    echo "$0: a server already runs in $work" >&2
    exit 1
  fi
  [ "$port" != 0 ] || port=$(free_port)
  {
    echo "server:"
    echo "    rundir: \"$work/run\""
    echo "    pidfile: \"$work/run/knot.pid\""
    echo "    user: $(id -un):$(id -gn)"
    echo "    listen: 127.0.0.1@$port"
    echo "control:"
    echo "    listen: \"$work/run/knot.sock\""
    echo "log:"
    echo "  - target: stderr"
    echo "    any: notice"
    echo "database:"
    echo "    storage: \"$work/storage\""
    echo "mod-stats:"
    echo "  - id: counts"
    echo "    query-type: on"
    echo "template:"
    echo "  - id: default"
    echo "    storage: \"$zones\""
    echo "    file: \"%s.zone\""
    echo "    zonefile-sync: -1"
    echo "    journal-content: none"
    echo "    semantic-checks: off"
    echo "    global-module: mod-stats/counts"
    echo "zone:"
    for file in "$zones"/*.zone; do
      [ -f "$file" ] || continue
      name=$(basename "$file" .zone)
      echo "  - domain: $name"
    done
  } > "$work/knot.conf"
  echo "$port" > "$work/port"
  "$knotd" -c "$work/knot.conf" > "$work/knotd.log" 2>&1 &
  echo $! > "$work/knotd.pid"
  # Zones load in the background once the sockets are bound.
  tries=0
  for file in "$zones"/*.zone; do
    [ -f "$file" ] || continue
    name=$(basename "$file" .zone)
    until "$knotc" -s "$work/run/knot.sock" zone-read "$name" @ SOA > /dev/null 2>&1; do
      tries=$((tries + 1))
      if [ "$tries" -gt 400 ] || ! kill -0 "$(cat "$work/knotd.pid")" 2>/dev/null; then
        echo "$0: knotd did not serve $name:" >&2
        cat "$work/knotd.log" >&2
        stop "$work"
        exit 1
      fi
      sleep 0.05
    done
  done
  echo "$port"
}

stop() {
  work=$1
  [ -f "$work/knotd.pid" ] || return 0
  pid=$(cat "$work/knotd.pid")
  kill "$pid" 2>/dev/null || true
  # knotd is this shell's child only in the starting shell: poll instead.
  # A zombie has ended too, whoever is left to reap it.
  n=0
  while kill -0 "$pid" 2>/dev/null; do
    case $(ps -o stat= -p "$pid" 2>/dev/null) in Z*) break ;; esac
    n=$((n + 1))
    if [ "$n" -eq 200 ]; then kill -9 "$pid" 2>/dev/null || true; fi
    if [ "$n" -gt 400 ]; then echo "$0: knotd $pid does not end" >&2; exit 1; fi
    sleep 0.05
  done
  rm -f "$work/knotd.pid"
}

[ $# -ge 2 ] || usage
command=$1
shift
case "$command" in
  start) [ $# -ge 2 ] || usage; start "$@" ;;
  stop) stop "$1" ;;
  stats) "$knotc" -s "$1/run/knot.sock" stats ;;
  *) usage ;;
esac
