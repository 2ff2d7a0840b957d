#!/bin/sh
# cmake --install --strip puts everything where GNUInstallDirs says, with
# the binary stripped.
set -eu
build=$1
dos=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
status=0
expect="bin/dosfx share/man/man1/dosfx.1 share/doc/dosfx/README.md share/doc/dosfx/copyright"
case $dos in ON|on|1|TRUE|true) expect="$expect share/dosfx/INSTALL.EXE" ;; esac
for f in $expect; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; status=1; }
done
if readelf -S "$prefix/bin/dosfx" | grep -qE '\.symtab|\.debug_'; then
  echo "bin/dosfx is not stripped"
  status=1
fi
"$prefix/bin/dosfx" --version | grep -q '^dosfx [0-9]' || { echo "the installed dosfx gives no version"; status=1; }
exit $status
