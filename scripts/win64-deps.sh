#!/bin/bash
# Builds the libraries that dosfx.exe links, for 64-bit Windows with
# Debian's MinGW-w64 cross compiler, into PREFIX:  win64-deps.sh PREFIX
#
# zlib comes as Debian's own MinGW package (libz-mingw-w64-dev). libpng
# and liblhasa are built from Debian's source packages of exactly the
# versions below, fetched with `apt-get source` through a private apt
# configuration that adds deb-src entries for the mirrors this machine
# already uses (the system's configuration is left as it is). inih has no
# source that this build can fetch (Debian's orig tarball is not served by
# the mirror), so dosfx.exe reads INI files with the parser of its own
# (hostlib/building/ini_lines.cpp). CLI11 and
# nlohmann's JSON are header-only: their
# headers are copied into PREFIX, since putting /usr/include on the cross compiler's path would
# bring in glibc's headers. A pkg-config file for liblhasa is
# written beside the libraries. Quick when PREFIX holds this very set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mkdir -p "$1" && cd "$1" && pwd)

libpng_version=1.6.39-2+deb12u5
libpng_dir=libpng1.6-1.6.39
lhasa_version=0.3.1-4
lhasa_dir=lhasa-0.3.1
stamp="libpng $libpng_version, lhasa $lhasa_version, CLI11 $(dpkg-query -W -f '${Version}' libcli11-dev), nlohmann-json $(dpkg-query -W -f '${Version}' nlohmann-json3-dev)"
[ "$(cat "$prefix/.built" 2>/dev/null || true)" = "$stamp" ] && exit 0

cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
command -v "$cc" >/dev/null || { echo "win64-deps: $cc is missing (g++-mingw-w64-x86-64-posix)" >&2; exit 1; }
rm -rf "$prefix"/{include,lib,src,apt}
mkdir -p "$prefix"/{include,lib/pkgconfig,src,apt/lists/partial}

# --- the sources, from Debian -------------------------------------------------
# deb-src entries for every deb entry the system has, one-line and deb822
# forms alike; apt checks the files against the signed Sources index.
mkdir -p "$prefix/apt/parts"
sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
  >"$prefix/apt/sources.list" || true
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$prefix/apt/parts/$(basename "$f")"
done
apt_options=(-o "Dir::Etc::SourceList=$prefix/apt/sources.list" -o "Dir::Etc::SourceParts=$prefix/apt/parts"
  -o "Dir::State::Lists=$prefix/apt/lists" -o "Dir::Cache=$prefix/apt/cache" -o APT::Sandbox::User=root -qq)
mkdir -p "$prefix/apt/cache/archives/partial"
apt-get "${apt_options[@]}" update
(cd "$prefix/src" && apt-get "${apt_options[@]}" source "libpng1.6=$libpng_version" "lhasa=$lhasa_version" >/dev/null)

toolchain=$root/cmake/mingw-w64-x86_64.cmake

# --- zlib and libpng ------------------------------------------------------------
cmake -S "$prefix/src/$libpng_dir" -B "$prefix/src/libpng-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
  -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON >/dev/null
cmake --build "$prefix/src/libpng-build" -j8 >/dev/null
cmake --install "$prefix/src/libpng-build" >/dev/null

# --- liblhasa: the library part of lhasa, as its lib/Makefile.am lists it -------
lhasa_src=$prefix/src/$lhasa_dir/lib
mkdir -p "$prefix/src/lhasa-build" "$prefix/include/liblhasa-1.0"
for c in crc16 ext_header lha_arch_unix lha_arch_win32 lha_decoder lha_endian lha_file_header \
  lha_input_stream lha_basic_reader lha_reader macbinary null_decoder lh1_decoder lh5_decoder \
  lh6_decoder lh7_decoder lhx_decoder lz5_decoder lzs_decoder pm1_decoder pm2_decoder; do
  "$cc" -O2 -I"$lhasa_src" -I"$lhasa_src/public" -c "$lhasa_src/$c.c" -o "$prefix/src/lhasa-build/$c.o"
done
"$ar" rcs "$prefix/lib/liblhasa.a" "$prefix"/src/lhasa-build/*.o
cp "$lhasa_src"/public/*.h "$prefix/include/liblhasa-1.0/"

# --- CLI11's headers and its CMake package ----------------------------------------
cp -r /usr/include/CLI "$prefix/include/"
mkdir -p "$prefix/lib/cmake/CLI11"
cat >"$prefix/lib/cmake/CLI11/CLI11Config.cmake" <<EOF
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$prefix/include")
EOF

# --- nlohmann's JSON, header-only like CLI11 -----------------------------------
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/lib/cmake/nlohmann_json"
json_version=$(dpkg-query -W -f '${Version}' nlohmann-json3-dev | sed 's/-.*//')
cat >"$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<EOF
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$prefix/include")
EOF
cat >"$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake" <<EOF
set(PACKAGE_VERSION "$json_version")
if(PACKAGE_FIND_VERSION_MAJOR EQUAL 3)
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
EOF

for lib in "liblhasa 0.3.1 -llhasa liblhasa-1.0"; do
  set -- $lib
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
Name: $1
Description: $1, cross-built for Windows
Version: $2
Libs: -L$prefix/lib $3
Cflags: -I$prefix/include${4:+/$4}
EOF
done
echo "$stamp" >"$prefix/.built"
