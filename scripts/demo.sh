#!/bin/sh
# Builds dosfx, makes a sample installer from a few files and shows the
# tool at work on it.  Everything it makes lands in demo/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${DOSFX_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

demo=$root/demo
rm -rf "$demo"
mkdir -p "$demo/files"
cp "$root/README.md" "$demo/files/README.TXT"
cp "$root/installer/archive.cpp" "$demo/files/ARCHIVE.CPP"
head -c 30000 "$build/dosfx" > "$demo/files/PROGRAM.BIN"
: > "$demo/files/EMPTY.DAT"

echo "== making demo/SAMPLE.EXE from demo/files"
"$build/tests/make_sample_installer" "$demo/SAMPLE.EXE" "$demo"/files/*
echo
echo "== dosfx list demo/SAMPLE.EXE"
"$build/dosfx" list "$demo/SAMPLE.EXE"
echo
echo "== dosfx test demo/SAMPLE.EXE"
"$build/dosfx" test "$demo/SAMPLE.EXE"
echo
echo "== dosfx extract demo/SAMPLE.EXE -d demo/out"
"$build/dosfx" extract "$demo/SAMPLE.EXE" -d "$demo/out"
echo
echo "== comparing demo/out with demo/files"
for f in "$demo"/files/*; do
  cmp "$f" "$demo/out/$(basename "$f")" && echo "$(basename "$f") identical"
done
