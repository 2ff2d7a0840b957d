#!/bin/sh
# run_under_wine.sh PREFIX EXE [ARGS...]: a cross-built program run
# through wine in the wine tests' prefix.  Exit 77 (skipped) without wine or
# without the program; under CI=true that is a failure.
set -eu
prefix=$1
exe=$2
shift 2
skip() {
  echo "$exe: $1; skipped" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
command -v wine >/dev/null 2>&1 || skip "wine is not installed"
[ -f "$exe" ] || skip "it is missing (scripts/test.sh cross-builds it)"
export WINEPREFIX="$prefix" WINEDEBUG=-all
exec wine "$exe" "$@"
