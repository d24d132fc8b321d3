#!/bin/sh
# Installs every package Velmora needs to build, run and test, from Debian's
# archive. Safe to run again.
set -eu
if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh installs packages: run it as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config \
  clang libclang-rt-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libmaxminddb-dev mmdb-bin libmaxmind-db-writer-perl \
  libc-ares-dev zlib1g-dev libidn2-dev \
  libwxgtk3.2-dev xvfb xauth \
  libx11-dev xdotool imagemagick \
  desktop-file-utils \
  knot \
  e2fsprogs \
  tor-geoipdb publicsuffix \
  python3 python3-dnspython python3-maxminddb \
  locales
