#!/bin/bash
# Testing many small files: dosfx test of an installer against 7-Zip's
# 7zz t (and lhasa t) of its export, the same -lh5- streams, in one run.
#
#   tools/bench/many_files_test.sh DOSFX [COUNT] [SIZE] [ROUNDS]
#
# COUNT files (default 1,000) of SIZE bytes (default 1,024), cut one after
# another from the C headers in /usr/include, go into an installer by
# dosfx build, and dosfx export writes the same streams as an .lzh archive.
# Each round runs dosfx test -q on the installer, 7zz t and lhasa t on the
# archive, one after another; the best of ROUNDS (default 15) is printed
# for each, whole processes, with the speed of dosfx as a multiple of the
# others'.  Needs 7zz (7zip) and lhasa.
set -euo pipefail
dosfx=$(realpath "$1")
count=${2:-1000}
size=${3:-1024}
rounds=${4:-15}
for tool in 7zz lhasa; do
  command -v "$tool" >/dev/null || { echo "many_files_test: $tool is not installed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/files"
(set +o pipefail; find /usr/include -name '*.h' -type f | LC_ALL=C sort | xargs cat 2>/dev/null |
  head -c $((count * size)) >"$work/all")
[ "$(wc -c <"$work/all")" -eq $((count * size)) ] || { echo "many_files_test: not enough C header text" >&2; exit 2; }
(cd "$work/files" && split -a 5 -d -b "$size" "$work/all" F && for f in F*; do mv "$f" "$f.TXT"; done)
"$dosfx" build -q -o "$work/SETUP.EXE" "$work"/files/F*.TXT
"$dosfx" export "$work/SETUP.EXE" -o "$work/setup.lzh"

seconds() {  # seconds COMMAND...: the wall time of one run, which must succeed
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "many_files_test: $* failed" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

dosfx_best="" sevenzip_best="" lhasa_best=""
for round in $(seq 1 "$rounds"); do
  dosfx_best=$(best "$dosfx_best" "$(seconds "$dosfx" test -q "$work/SETUP.EXE")")
  sevenzip_best=$(best "$sevenzip_best" "$(seconds 7zz t "$work/setup.lzh")")
  lhasa_best=$(best "$lhasa_best" "$(seconds lhasa t "$work/setup.lzh")")
done
printf '%d files of %d bytes, best of %d rounds\n' "$count" "$size" "$rounds"
printf '%-24s %9s %14s\n' "" "seconds" "dosfx speed x"
printf '%-24s %9s %14s\n' "dosfx test -q" "$dosfx_best" ""
printf '%-24s %9s %14s\n' "7zz t (its export)" "$sevenzip_best" \
  "$(awk -v o="$sevenzip_best" -v d="$dosfx_best" 'BEGIN { printf "%.2f", o / d }')"
printf '%-24s %9s %14s\n' "lhasa t (its export)" "$lhasa_best" \
  "$(awk -v o="$lhasa_best" -v d="$dosfx_best" 'BEGIN { printf "%.2f", o / d }')"
