#!/bin/bash
# Extracting many small files: dosfx extract against bsdtar on the same
# -lh5- streams, in one run.
#
#   tools/bench/many_files.sh DOSFX LZH_INSTALLER [COUNT] [ROUNDS]
#
# COUNT small text files (default 20,000) are packed by jlha into an .lzh
# archive, and lzh_installer (tools/bench) puts the streams of that
# archive into an installer.  Each round extracts the .lzh with bsdtar -xf and the
# installer with dosfx extract, each into a new directory; the best of
# ROUNDS (default 3) is printed for both, with their ratio.  Needs jlha
# (jlha-utils) and bsdtar (libarchive-tools).
set -euo pipefail
dosfx=$(realpath "$1")
lzh_installer=$(realpath "$2")
count=${3:-20000}
rounds=${4:-3}
for tool in jlha bsdtar; do
  command -v "$tool" >/dev/null || { echo "many_files: $tool is not installed" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/files"
awk -v directory="$work/files" -v count="$count" 'BEGIN {
  for (i = 0; i < count; i++) {
    words = ""
    for (j = 0; j < 8; j++) words = words sprintf("%sline %d of file %d, word %d", j ? " " : "", j, i, (i * 7 + j) % 97)
    file = sprintf("%s/F%05d.TXT", directory, i)
    print words > file
    print toupper(words) > file
    close(file)
  }
}'
# jlha's exit status says nothing; the extractions below count the files.
(cd "$work/files" && jlha a "$work/files.lzh" F*.TXT >/dev/null 2>&1) || true
"$lzh_installer" "$work/SETUP.EXE" "$work/files.lzh"
bytes=$(du -sb "$work/files" | cut -f1)

seconds() {  # seconds COMMAND...: the wall time of one run
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

bsdtar_best=""
dosfx_best=""
for round in $(seq 1 "$rounds"); do
  mkdir "$work/tar.$round"
  t=$(seconds bsdtar -xf "$work/files.lzh" -C "$work/tar.$round")
  bsdtar_best=$(best "$bsdtar_best" "$t")
  t=$(seconds "$dosfx" extract "$work/SETUP.EXE" -d "$work/dosfx.$round")
  dosfx_best=$(best "$dosfx_best" "$t")
  n=$(ls "$work/dosfx.$round" | wc -l)
  [ "$n" -eq "$count" ] || { echo "many_files: dosfx extracted $n files of $count" >&2; exit 1; }
  n=$(ls "$work/tar.$round" | wc -l)
  [ "$n" -eq "$count" ] || { echo "many_files: bsdtar extracted $n files of $count" >&2; exit 1; }
  rm -rf "$work/tar.$round" "$work/dosfx.$round"
done
printf '%d files, %d bytes, best of %d rounds\n' "$count" "$bytes" "$rounds"
printf '%-22s %10s %10s %8s\n' "" "bsdtar" "dosfx" "ratio"
printf '%-22s %9ss %9ss %8s\n' "extract into a new dir" "$bsdtar_best" "$dosfx_best" \
  "$(awk -v b="$bsdtar_best" -v d="$dosfx_best" 'BEGIN { printf "%.2f", d / b }')"
