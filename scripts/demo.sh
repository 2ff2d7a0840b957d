#!/bin/sh
# Builds dosfx, makes a sample installer from a few files and shows the
# tool at work on it, then runs the installer itself in the terminal with
# demo/c as drive C:.  Everything it makes lands in demo/.
#   demo.sh --web   builds the web page instead and serves it on
#                   http://127.0.0.1:8022/ (another port: demo.sh --web PORT)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${DOSFX_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

if [ "${1:-}" = --web ]; then
  "$root/scripts/install-emulators.sh" "$build/dosboxx"
  "$root/scripts/build-web.sh" "$build" >/dev/null
  DOSFX_BUILD_DIR=$build exec "$root/scripts/serve-page.sh" ${2:+"$2"}
fi

demo=$root/demo
rm -rf "$demo"
mkdir -p "$demo/files"
cp "$root/README.md" "$demo/files/README.TXT"
cp "$root/installer/archive.cpp" "$demo/files/ARCHIVE.CPP"
head -c 30000 "$build/dosfx" > "$demo/files/PROGRAM.BIN"
: > "$demo/files/EMPTY.DAT"

cat > "$demo/demo.ini" <<'END'
; The sample installer: its texts and behaviour, then its files (paths
; are relative to this file).
title = " dosfx demo "
destination = C:\DEMO
done-message = The demo files are installed.  Press any key.
exit-message = Thanks for trying the dosfx demo!
contact = the dosfx README
overwrite = ask

[files]
file = files/README.TXT
file = files/ARCHIVE.CPP
file = files/PROGRAM.BIN
file = files/EMPTY.DAT
END

# The DOS installer program, where the build made one, so that SAMPLE.EXE
# also installs on DOS; otherwise dosfx's built-in placeholder.
stub=
if [ -f "$build/INSTALL.EXE" ]; then stub=$build/INSTALL.EXE; fi

echo "== dosfx build -o demo/SAMPLE.EXE --config demo/demo.ini${stub:+ --stub $stub}"
"$build/dosfx" build -o "$demo/SAMPLE.EXE" --config "$demo/demo.ini" ${stub:+--stub "$stub"}
echo
echo "== dosfx list demo/SAMPLE.EXE"
"$build/dosfx" list "$demo/SAMPLE.EXE"
echo
echo "== dosfx test demo/SAMPLE.EXE"
"$build/dosfx" test "$demo/SAMPLE.EXE"
echo
echo "== dosfx extract demo/SAMPLE.EXE -d demo/out"
"$build/dosfx" extract "$demo/SAMPLE.EXE" -d "$demo/out"
echo
echo "== comparing demo/out with demo/files"
for f in "$demo"/files/*; do
  cmp "$f" "$demo/out/$(basename "$f")" && echo "$(basename "$f") identical"
done
echo
# Drive C: of the run below, made here so that the command printed for a
# later run works as well.
mkdir -p "$demo/c"
if [ -t 0 ] && [ -t 1 ]; then
  echo "== dosfx run demo/SAMPLE.EXE --drive C=demo/c"
  printf '%s\n' "The installer takes over the terminal: any key at the introduction (Esc" \
    "leaves), Enter at the destination prompt for C:\\DEMO (or edit it: Left," \
    "Right, Home, End, Backspace, Del, Ins; Esc leaves), any key at the end."
  printf "Press Enter to start it. "
  read -r _
  status=0
  "$build/dosfx" run "$demo/SAMPLE.EXE" --drive C="$demo/c" || status=$?
  echo
  echo "dosfx run ended with status $status; installed into demo/c:"
  (cd "$demo/c" && find . -type f | sort | sed 's|^\./|  |')
else
  echo "== dosfx run: left out, since standard input or output is not a terminal."
  echo "To see the installer, run: $build/dosfx run $demo/SAMPLE.EXE --drive C=$demo/c"
fi
echo
echo "The same in a web page, with a try of the installer in DOSBox-X: bash scripts/demo.sh --web"
