#!/bin/sh
# Lays out four corpora for encode_bench that it never gathers itself,
# each a flat directory of files that Debian packages install:
#   pysource  Python's library, /usr/lib/python3.11/*.py
#             (libpython3.11-minimal, libpython3.11-stdlib): source text;
#   elf       the C compiler proper, /usr/lib/gcc/x86_64-linux-gnu/12/cc1
#             (cpp-12): one ELF binary of 33 MB;
#   zoneinfo  the time zone files of /usr/share/zoneinfo (tzdata), their
#             paths joined with _: some 900 small binary files;
#   fonts     TrueType and Type 1 fonts: /usr/share/fonts/truetype/*/*.ttf
#             (fonts-dejavu-core, fonts-liberation) and
#             /usr/share/fonts/X11/Type1/*.pfb (fonts-urw-base35): data.
#
#   held_out_corpora.sh DIR
#   encode_bench --corpus DIR/pysource --corpus DIR/elf --corpus DIR/zoneinfo --corpus DIR/fonts
#
# DIR must not exist yet.  A corpus whose files are missing is left out,
# with a line saying which package brings them.
set -eu
[ $# -eq 1 ] || { echo "usage: held_out_corpora.sh DIR" >&2; exit 2; }
out=$1
[ ! -e "$out" ] || { echo "held_out_corpora.sh: $out exists already" >&2; exit 1; }
mkdir -p "$out"

if ls /usr/lib/python3.11/*.py >/dev/null 2>&1; then
  mkdir "$out/pysource"
  cp /usr/lib/python3.11/*.py "$out/pysource/"
else
  echo "no /usr/lib/python3.11/*.py (libpython3.11-stdlib): pysource left out" >&2
fi
if [ -f /usr/lib/gcc/x86_64-linux-gnu/12/cc1 ]; then
  mkdir "$out/elf"
  cp /usr/lib/gcc/x86_64-linux-gnu/12/cc1 "$out/elf/"
else
  echo "no /usr/lib/gcc/x86_64-linux-gnu/12/cc1 (cpp-12): elf left out" >&2
fi
if [ -d /usr/share/zoneinfo ]; then
  mkdir "$out/zoneinfo"
  (cd /usr/share/zoneinfo && find . -type f ! -name '*.tab' ! -name '*.zi' | sed 's|^\./||' | sort) |
    while IFS= read -r f; do cp "/usr/share/zoneinfo/$f" "$out/zoneinfo/$(printf '%s' "$f" | tr / _)"; done
else
  echo "no /usr/share/zoneinfo (tzdata): zoneinfo left out" >&2
fi
fonts=$(ls /usr/share/fonts/truetype/*/*.ttf /usr/share/fonts/X11/Type1/*.pfb 2>/dev/null || true)
if [ -n "$fonts" ]; then
  mkdir "$out/fonts"
  for f in $fonts; do cp "$f" "$out/fonts/"; done
else
  echo "no fonts (fonts-dejavu-core, fonts-liberation, fonts-urw-base35): fonts left out" >&2
fi
ls "$out"
