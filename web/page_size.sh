#!/bin/sh
# What the page in DIR loads, each file's size and gzipped size (gzip -9,
# as a web server compresses it), into DIR/sizes.txt and on standard output:
#   page_size.sh DIR
# The page loads DOSBox-X (wdosbox-x.*, wlibzip.*) only for "Try it".
set -eu
dir=$1
cd "$dir"
{
  printf '%-28s %12s %12s\n' file bytes gzipped
  total=0 gz_total=0
  for f in index.html page.css page.js dosfx.js dosfx.wasm fonts/*.psf.gz emulators.js \
    wdosbox-x.js wdosbox-x.wasm wlibzip.js wlibzip.wasm; do
    size=$(wc -c <"$f")
    gz=$(gzip -9 -c "$f" | wc -c)
    total=$((total + size))
    gz_total=$((gz_total + gz))
    printf '%-28s %12d %12d\n' "$f" "$size" "$gz"
  done
  printf '%-28s %12d %12d\n' total "$total" "$gz_total"
} >sizes.txt
cat sizes.txt
