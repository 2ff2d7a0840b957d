#!/bin/sh
# What the page in DIR loads, each file's size and gzipped size (gzip -9,
# as a web server compresses it), into DIR/sizes.txt and on standard output:
#   page_size.sh DIR
# The page loads DOSBox-X (wdosbox-x.*) only for "Try it".
set -eu
dir=$1
cd "$dir"
total=0
gz_total=0
line() { printf '%-28s %12s %12s\n' "$@"; }
add() {
  for f in "$@"; do
    size=$(wc -c <"$f")
    gz=$(gzip -9 -c "$f" | wc -c)
    total=$((total + size))
    gz_total=$((gz_total + gz))
    line "$f" "$size" "$gz"
  done
}
{
  line file bytes gzipped
  add index.html page.css page.js dosfx.js dosfx.wasm fonts/*.psf.gz emulators.js
  line "the page, loaded" "$total" "$gz_total"
  add wdosbox-x.js wdosbox-x.wasm
  line "with DOSBox-X, to try it" "$total" "$gz_total"
} >sizes.txt
cat sizes.txt
