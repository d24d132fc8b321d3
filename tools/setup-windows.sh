#!/bin/sh
# Installs what the Windows cross-build and its tests need, from Debian's
# archive: the mingw-w64 cross toolchain, Wine, and the source packages of
# the libraries Velmora links (c-ares, libmaxminddb, wxWidgets, GoogleTest,
# libidn2; through a deb-src entry for the archive the machine already
# uses), built by tools/windows-deps.sh with make and the toolchain below.
# Safe to run again.
set -eu
if [ "$(id -u)" -ne 0 ]; then
  echo "setup-windows.sh installs packages: run it as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive

# apt-get source needs a deb-src entry: the same archives and suites as the
# binary entries already configured.
if ! grep -qsE '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -n '/^Types:/s/^Types:.*/Types: deb-src/;p' /etc/apt/sources.list.d/debian.sources \
      > /etc/apt/sources.list.d/velmora-deb-src.sources
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list \
      > /etc/apt/sources.list.d/velmora-deb-src.list
  else
    echo "setup-windows.sh: no Debian apt source to add a deb-src entry for" >&2
    exit 1
  fi
fi

apt-get update
apt-get install -y --no-install-recommends \
  dpkg-dev \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  libz-mingw-w64-dev \
  wine wine64 \
  cmake ninja-build pkg-config make autoconf automake libtool \
  xvfb xauth xdotool imagemagick \
  zip unzip python3
