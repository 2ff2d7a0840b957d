#!/bin/sh
# Instructions per decoded byte for each decoder of unpack_bench, counted by
# callgrind (for machines whose kernel offers no instruction counter).
#
#   tools/bench/instructions_per_byte.sh BENCH WORK [SET...]
#
# BENCH is the unpack_bench program, WORK a work directory it kept
# (unpack_bench --keep); the sets default to "text all".  Collection runs
# only around the decoding loop, one round per decoder.
set -eu
bench=$1
work=$2
shift 2
sets=${*:-text all}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-7s %10s %10s %10s\n' set plain fast lhasa
for set in $sets; do
  line=$(printf '%-7s' "$set")
  for decoder in plain fast lhasa; do
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg" \
      "$bench" --reuse "$work" --no-check --only "$decoder" --set "$set" --repeat 1 \
      >"$out/stdout" 2>"$out/stderr"
    bytes=$(sed -n 's/.*decoded_bytes=\([0-9]*\).*/\1/p' "$out/stderr" | head -n 1)
    instructions=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out/cg")
    line="$line $(awk -v i="$instructions" -v b="$bytes" 'BEGIN { printf "%10.2f", i / b }')"
  done
  echo "$line"
done
