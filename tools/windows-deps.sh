#!/bin/sh
# Cross-builds, statically, the libraries the Windows build links (c-ares,
# libmaxminddb, wxWidgets 3.2 MSW, GoogleTest) from Debian's own source
# packages, into a cache outside the repository, and prints the prefix.
#
# The cache folder is keyed by the source packages' versions, the compiler's
# version and this script (which holds every flag), so a second run with the
# same inputs reuses it and a change to any of them builds afresh.
#
#   VELMORA_WINDOWS_DEPS_CACHE  the cache's parent folder
#                               (default ${XDG_CACHE_HOME:-$HOME/.cache}/velmora/windows-deps)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
packages="c-ares libmaxminddb wxwidgets3.2 googletest"
cache=${VELMORA_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/windows-deps}
jobs=$(nproc)
opt="-O2"

say() { echo "windows-deps: $*" >&2; }

# The .dsc names carry the versions apt-get source would fetch.
dscs=$(apt-get source --print-uris -qq $packages | awk '{print $2}' | grep '\.dsc$' | sort)
[ "$(echo "$dscs" | wc -l)" -eq 4 ] || { say "apt-get source knows not all of: $packages (deb-src entry?)"; exit 1; }
# Every flag of every build: part of the cache key.
# A Debian patch of c-ares uses INADDRSZ, which Windows headers lack.
cares_cflags="$opt -DINADDRSZ=4"
cares_flags="-DCARES_STATIC=ON -DCARES_SHARED=OFF -DCARES_BUILD_TOOLS=OFF -DCARES_BUILD_TESTS=OFF"
mmdb_flags="-DBUILD_TESTING=OFF"
gtest_flags="-DBUILD_GMOCK=ON -DINSTALL_GTEST=ON"
# The window uses wxWidgets' core and base libraries only: everything else,
# and every image format, is left out; zlib comes from libz-mingw-w64-dev.
wx_flags="--with-msw --disable-shared --enable-unicode --disable-debug_flag
  --with-zlib=sys --with-regex=builtin
  --without-libpng --without-libjpeg --without-libtiff --without-expat --without-liblzma
  --without-opengl --without-libcurl
  --disable-html --disable-xrc --disable-aui --disable-stc --disable-richtext
  --disable-propgrid --disable-ribbon --disable-webview --disable-mediactrl
  --disable-sockets --disable-url --disable-protocol --disable-fs_inet --disable-webrequest
  --disable-svg --disable-precomp-headers --disable-tests"
key=$( { echo "$dscs"; $cxx --version | head -n 1; $cc --version | head -n 1;
         dpkg-query -W -f '${Version}\n' libz-mingw-w64-dev
         echo "$opt|$cares_cflags|$cares_flags|$mmdb_flags|$gtest_flags|$wx_flags"
         cat "$root/cmake/mingw-w64-x86_64.cmake"; } | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

mkdir -p "$cache"
exec 9> "$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

work=$cache/$key.work
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
say "building into $prefix (log: $work/build.log)"
log=$work/build.log
: > "$log"
run() { "$@" >> "$log" 2>&1 || { say "failed: $*"; tail -n 40 "$log" >&2; exit 1; }; }

cd "$work"
run apt-get source -qq $packages
srcdir() { find "$work" -maxdepth 1 -type d -name "$1-*" | head -n 1; }

cmake_dep() {
  name=$1; shift
  say "$name"
  run cmake -S "$(srcdir "$name")" -B "$work/build-$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF "$@"
  run cmake --build "$work/build-$name" -j "$jobs"
  run cmake --install "$work/build-$name"
}

# The flag lists are split on blanks on purpose.
cmake_dep c-ares "-DCMAKE_C_FLAGS=$cares_cflags" $cares_flags
cmake_dep libmaxminddb "-DCMAKE_C_FLAGS=$opt" $mmdb_flags
cmake_dep googletest "-DCMAKE_CXX_FLAGS=$opt" $gtest_flags

say "wxwidgets3.2"
mkdir -p "$work/build-wx"
cd "$work/build-wx"
run "$(srcdir wxwidgets3.2)/configure" --host=$host --build="$(gcc -dumpmachine)" \
  --prefix="$prefix" CC=$cc CXX=$cxx CFLAGS="$opt" CXXFLAGS="$opt" \
  $wx_flags
run make -j "$jobs"
run make install

cd "$cache"
rm -rf "$work"
touch "$prefix/.complete"
say "done"
echo "$prefix"
