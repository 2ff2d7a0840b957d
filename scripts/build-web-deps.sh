#!/bin/sh
# Builds the C libraries of the host tool with emscripten, for the web
# page's WebAssembly build, from Debian's sources at pinned versions:
#
#   build-web-deps.sh PREFIX
#
# installs static libraries and headers into PREFIX (lib/, include/).
# emscripten's own ports would download them from elsewhere, which this
# build never does.  Quick when PREFIX holds the pinned versions already.
# (inih's Debian source is not on the mirror; the web build reads INI
# files with the parser of its own, hostlib/building/ini_lines.cpp.)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$1
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
# PACKAGE VERSION: the Debian source packages, at the versions of Debian 12.
pins="zlib 1:1.2.13.dfsg-1
libpng1.6 1.6.39-2+deb12u5
lhasa 0.3.1-4"
[ "$(cat "$prefix/pins" 2>/dev/null)" = "$pins" ] && exit 0

# emcc's own tools are node scripts that use Debian's node modules.
export NODE_PATH=/usr/share/nodejs
cache="$prefix/debian-sources"
src="$prefix/src"
jobs=$(nproc)

fetch() {
  "$root/scripts/debian-source.sh" "$1" "$(echo "$pins" | sed -n "s/^$1 //p")" "$cache" "$src/$1"
}

fetch zlib
(cd "$src/zlib" && CFLAGS=-O2 emconfigure ./configure --static --prefix="$prefix" &&
  emmake make -j"$jobs" libz.a && emmake make install) >&2

fetch libpng1.6
(cd "$src/libpng1.6" &&
  emcmake cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" &&
  cmake --build build -j"$jobs" && cmake --install build) >&2

fetch lhasa
# The library's sources as its lib/Makefile.am lists them (the files that
# others include are left out); its configure script would only find the
# compiler.
(cd "$src/lhasa/lib" &&
  for c in crc16 ext_header lha_arch_unix lha_arch_win32 lha_decoder lha_endian lha_file_header \
    lha_input_stream lha_basic_reader lha_reader macbinary null_decoder lh1_decoder lh5_decoder \
    lh6_decoder lh7_decoder lhx_decoder lz5_decoder lzs_decoder pm1_decoder pm2_decoder; do
    emcc -O2 -I. -Ipublic -c "$c.c" -o "$c.o" || exit 1
  done &&
  rm -f liblhasa.a && emar rcs liblhasa.a ./*.o &&
  mkdir -p "$prefix/include/liblhasa-1.0" && cp public/*.h "$prefix/include/liblhasa-1.0/" &&
  cp liblhasa.a "$prefix/lib/") >&2

echo "$pins" >"$prefix/pins"
