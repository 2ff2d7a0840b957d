#!/bin/sh
# make_wine_prefix.sh PREFIX EXE: the wine prefix of the wine tests, made
# anew once per build, and EXE (dosfx.exe) run in it once.  Exit 77
# (skipped) without wine or without EXE (run_under_wine.sh); under CI=true
# that is a failure.
set -eu
prefix=$1
exe=$2
if command -v wine >/dev/null 2>&1 && [ ! -f "$prefix/system.reg" ]; then
  rm -rf "$prefix"
  export WINEPREFIX="$prefix" WINEDEBUG=-all
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
exec "$(dirname "$0")/run_under_wine.sh" "$prefix" "$exe" --version
