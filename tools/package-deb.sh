#!/bin/sh
# Builds the Debian package build/velmora_<version>_amd64.deb from a release
# build in build/ (tools/build.sh with the given configure arguments).
# Install it with `apt-get install ./build/velmora_<version>_amd64.deb`.
set -eu
cd "$(dirname "$0")/.."
tools/build.sh "$@"
cpack --config build/CPackConfig.cmake -B build -G DEB
rm -rf build/_CPack_Packages
ls build/velmora_*_amd64.deb
