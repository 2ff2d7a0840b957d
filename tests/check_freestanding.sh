#!/bin/sh
# Compiles every core source as the DOS build does (compile only) and fails
# on the first one that does not build.  Only gcc's own freestanding
# headers are on the include path, so a libc or libstdc++ header fails too.
set -eu
root=$1
cxx=${CXX_DOS:-g++}
gcc_include=$($cxx -print-file-name=include)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
# Every source of the core's folders in core_sources.txt (those that only one
# program links among them), and INSTALL.EXE's main.
core=$(sed -n 's#^\([a-z_]*/\)$#\1#p' "$root/core_sources.txt")
sources="$root/install_exe/*.cpp"
for folder in $core; do sources="$sources $root/$folder*.cpp"; done
for f in $sources; do
  [ -e "$f" ] || continue
  if ! $cxx -m16 -march=i386 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie -nostdlib \
      -nostdinc -isystem "$gcc_include" -I "$root" -Os -Wall -Werror=implicit-fallthrough \
      -c "$f" -o "$out/$(basename "$f").o"; then
    echo "not freestanding: $f" >&2
    status=1
  fi
done
# The DOS program has no 64-bit division or floating point support.
if [ $status -eq 0 ]; then
  for o in "$out"/*.o; do
    bad=$(nm -u "$o" | grep -E '__(u?div|u?mod)di3|__(add|sub|mul|div)[sd]f3|__float|__fix' || true)
    if [ -n "$bad" ]; then
      echo "$(basename "$o" .o) needs runtime support the DOS build lacks: $bad" >&2
      status=1
    fi
  done
fi
exit $status
