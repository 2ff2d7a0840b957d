#!/bin/sh
# Peak resident memory of dosfx on a large installer, command by command:
#
#   memory.sh DOSFX BIG_INSTALLER [MIB [OTHER_DOSFX]]
#
# BIG_INSTALLER (big_installer) writes an installer of MIB mebibytes
# (default 1024) into a scratch directory; each command's peak resident
# set (GNU time's %M) is printed with its ratio to that of `dosfx test` on
# the same file in the same run, the command that has always read through
# a window.  run has no terminal here and ends once it has read the
# configuration record, which is the part that depends on the file's size.
# With OTHER_DOSFX (another build, say of an earlier version) its figures
# are printed beside.
set -eu
dosfx=$1
make_installer=$2
mib=${3:-1024}
other=${4:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
"$make_installer" "$scratch/BIG.EXE" "$mib"
echo "installer: $(stat -c %s "$scratch/BIG.EXE") bytes"

peak() {  # program, command...: the peak resident set in KiB
  program=$1
  shift
  rm -f "$scratch/OUT.PNG" "$scratch/OUT.LZH"
  /usr/bin/time -f %M -o "$scratch/time" "$program" "$@" </dev/null >/dev/null 2>&1 || true
  tail -n 1 "$scratch/time"  # behind a line on the exit status, if any
}

for tool in "$dosfx" $other; do
  echo "== $tool"
  reference=$(peak "$tool" test "$scratch/BIG.EXE")
  printf '%-10s %8s KiB\n' test "$reference"
  for command in run preview export list; do
    case $command in
      run) kib=$(peak "$tool" run "$scratch/BIG.EXE") ;;
      preview) kib=$(peak "$tool" preview "$scratch/BIG.EXE" -o "$scratch/OUT.PNG") ;;
      export) kib=$(peak "$tool" export "$scratch/BIG.EXE" -o "$scratch/OUT.LZH") ;;
      list) kib=$(peak "$tool" list "$scratch/BIG.EXE") ;;
    esac
    printf '%-10s %8s KiB  %6s x test\n' "$command" "$kib" "$(awk "BEGIN { printf \"%.2f\", $kib / $reference }")"
  done
done
