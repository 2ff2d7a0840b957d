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
# The installed README names only what is installed: every /usr path in it
# is there.
for path in $(grep -oE '`/usr/[^`]*`' "$prefix/share/doc/dosfx/README.md" | tr -d '`'); do
  [ -e "$prefix/${path#/usr/}" ] || { echo "the installed README names $path, which is not installed"; status=1; }
done
grep -qE 'scripts/|tests/|demo/|docs/' "$prefix/share/doc/dosfx/README.md" &&
  { echo "the installed README points into the source tree"; status=1; }
"$prefix/bin/dosfx" --version | grep -q '^dosfx [0-9]' || { echo "the installed dosfx gives no version"; status=1; }
exit $status
