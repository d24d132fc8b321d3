#!/bin/sh
# Cross-builds, statically, the libraries the Windows build links (c-ares,
# libmaxminddb, wxWidgets 3.2 MSW, GoogleTest; libidn2) from Debian's own
# source packages, into a cache outside the repository, and prints the two
# prefixes, one a line: the four libraries', then libidn2's.
#
# Each cache folder is keyed by its source packages' versions, the
# compilers' versions and its flags (all held in this script), so a second
# run with the same inputs reuses it and a change to any of them builds
# afresh. libidn2 came later and has a folder and key of its own, so that
# adding it left the others' folder valid.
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
run() { "$@" >> "$log" 2>&1 || { say "failed: $*"; tail -n 40 "$log" >&2; exit 1; }; }

# A cache entry is built in a subshell of its own, which holds the entry's
# lock and is where `cd` happens. start_entry LOCK PREFIX WORK takes the
# lock, leaves the subshell when another run finished the entry meanwhile,
# else starts afresh in WORK with its log; finish_entry PREFIX WORK marks
# the entry complete.
start_entry() {
  mkdir -p "$cache"
  exec 9> "$1"
  flock 9
  if [ -f "$2/.complete" ]; then exit 0; fi
  rm -rf "$3" "$2"
  mkdir -p "$3" "$2"
  log=$3/build.log
  : > "$log"
  say "building into $2 (log: $log)"
  cd "$3"
}
finish_entry() {
  cd "$cache"
  rm -rf "$2"
  touch "$1/.complete"
  say "done: $1"
}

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

# The four libraries, in a subshell: its lock and folder changes end with it.
build_main() (
work=$cache/$key.work
start_entry "$cache/.lock" "$prefix" "$work"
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

finish_entry "$prefix" "$work"
)

# libidn2 (domains written in their own script to their ASCII form), with
# the copy of libunistring it carries: configure takes it when the host has
# no libunistring, which mingw-w64 lacks. Only the library is built (gnulib,
# unistring, lib): not the idn2 program, the examples or the tests. Its
# warning set turns on gcc's -fanalyzer, which only slows the build.
idn2_package=libidn2
idn2_flags="--disable-shared --enable-static --disable-doc --disable-nls
  --disable-gcc-warnings --disable-valgrind-tests
  --without-libunistring-prefix --without-libiconv-prefix"
idn2_dsc=$(apt-get source --print-uris -qq $idn2_package | awk '{print $2}' | grep '\.dsc$')
[ -n "$idn2_dsc" ] || { say "apt-get source knows not $idn2_package (deb-src entry?)"; exit 1; }
idn2_key=$( { echo "$idn2_dsc"; $cc --version | head -n 1; echo "$opt|$idn2_flags"; } |
            sha256sum | cut -c1-16)
idn2_prefix=$cache/$idn2_package-$idn2_key

build_idn2() (
work=$cache/$idn2_package-$idn2_key.work
start_entry "$cache/.lock-$idn2_package" "$idn2_prefix" "$work"
run apt-get source -qq $idn2_package
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$idn2_package-*" | head -n 1)
mkdir -p "$work/build"
cd "$work/build"
# The flag list is split on blanks on purpose.
run "$src/configure" --host=$host --build="$(gcc -dumpmachine)" \
  --prefix="$idn2_prefix" CC=$cc CFLAGS="$opt" $idn2_flags
for dir in gl unistring lib; do run make -C $dir -j "$jobs"; done
run make -C lib install
run make install-pkgconfigDATA

finish_entry "$idn2_prefix" "$work"
)

[ -f "$idn2_prefix/.complete" ] || build_idn2
[ -f "$prefix/.complete" ] || build_main
echo "$prefix"
echo "$idn2_prefix"
