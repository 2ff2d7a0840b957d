#!/bin/sh
# make_wine_prefix.sh PREFIX EXE: the wine prefix of the wine tests, made
# anew once per build.  Exit 77 (skipped) without wine or without the
# cross-built dosfx.exe; under CI=true that is a failure.
set -eu
prefix=$1
exe=$2
skip() {
  echo "wine tests: $1; they are skipped" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
command -v wine >/dev/null 2>&1 || skip "wine is not installed"
[ -f "$exe" ] || skip "$exe is missing (scripts/test.sh cross-builds it)"
export WINEPREFIX="$prefix" WINEDEBUG=-all
if [ ! -f "$prefix/system.reg" ]; then
  rm -rf "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
wine "$exe" --version
