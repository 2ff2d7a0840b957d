#!/bin/sh
# check_zip.sh ZIP: the release zip of the Windows build holds dosfx.exe
# (a PE executable), README.md, LICENSE.txt and the manual page as text,
# the texts with CR LF line ends; prints its size.  77 (skipped) when the
# zip was not built, unless CI=true.
set -eu
zip=$1
if [ ! -f "$zip" ]; then
  echo "$zip is missing (scripts/test.sh builds it)" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
names=$(bsdtar -tf "$zip" | sort | tr '\n' ' ')
[ "$names" = "LICENSE.txt README.md dosfx.exe dosfx.txt " ] || { echo "unexpected contents: $names" >&2; exit 1; }
bsdtar -xOf "$zip" dosfx.exe | head -c 2 | grep -q MZ || { echo "dosfx.exe is no executable" >&2; exit 1; }
for text in README.md LICENSE.txt dosfx.txt; do
  lines=$(bsdtar -xOf "$zip" "$text" | wc -l)
  crlf=$(bsdtar -xOf "$zip" "$text" | grep -c "$(printf '\r')\$" || true)
  [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || { echo "$text: $crlf of $lines lines end in CR LF" >&2; exit 1; }
done
bsdtar -xOf "$zip" dosfx.txt | grep -q 'dosfx build' || { echo "dosfx.txt holds no manual" >&2; exit 1; }
echo "$(basename "$zip"): $(wc -c <"$zip") bytes"
