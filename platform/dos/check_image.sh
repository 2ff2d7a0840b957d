#!/bin/sh
# Build-time checks of a linked DOS image; any failure fails the build.
#   check_image.sh <linked ELF> <MZ image> <near heap peak in bytes>
# - no instruction newer than the 386 (a 386 has no CMOV, BSWAP, CMPXCHG,
#   XADD, CPUID, RDTSC, MMX or SSE);
# - the start, up to the label cpu_is_386, is code that an 8086 runs: it
#   must reach the CPU test and the refusal on any processor;
# - the code fits its 64 KB segment;
# - static data, .bss, the heap at its fullest and the stack fit the one
#   64 KB data segment;
# - the archive signature 01 56 51 58 01 occurs nowhere in the image, so
#   the installer's search finds only the appended archive.
set -eu
elf=$1
image=$2
heap_peak=$3
objdump=${OBJDUMP:-objdump}
nm=${NM:-nm}
status=0

newer=$("$objdump" -d -M i8086 "$elf" | grep -E -i '[[:space:]](cmov[a-z]*|bswap|cmpxchg[a-z0-9]*|xadd|cpuid|rdtsc|rdmsr|wrmsr|invd|wbinvd|invlpg)[[:space:]]|%x?mm[0-9]|%ymm' || true)
if [ -n "$newer" ]; then
  echo "error: $image uses instructions that a 386 lacks:" >&2
  echo "$newer" | head -20 >&2
  status=1
fi

symbol() { "$nm" "$elf" | awk -v s="$1" '$3 == s { print $1 }'; }

# Each instruction's opcode behind the segment, LOCK and REP prefixes must
# be one of the 8086's: not 0Fh (two-byte opcodes, 286 and later), 60h-6Fh
# (PUSHA, BOUND, FS, GS, the size prefixes, PUSH immediate, INS, OUTS),
# C0h/C1h (shifts by an immediate), C8h/C9h (ENTER, LEAVE).
start=$(symbol _start)
cpu_is_386=$(symbol cpu_is_386)
if [ -z "$start" ] || [ -z "$cpu_is_386" ]; then
  echo "error: $image has no _start or cpu_is_386 symbol" >&2
  status=1
else
  not8086=$("$objdump" -d -M i8086 --start-address=0x$start --stop-address=0x$cpu_is_386 "$elf" |
    awk -F '\t' '/^ *[0-9a-f]+:\t/ {
      n = split($2, b, " "); op = ""
      for (i = 1; i <= n; ++i) if (b[i] !~ /^(26|2e|36|3e|f0|f2|f3)$/) { op = b[i]; break }
      if (op ~ /^(0f|6[0-9a-f]|c[0189])$/) print }')
  if [ -n "$not8086" ]; then
    echo "error: the start of $image, before the CPU test, uses instructions that an 8086 lacks:" >&2
    echo "$not8086" >&2
    status=1
  fi
fi

code=$(( 0x$(symbol __code_size) ))
data=$(( 0x$(symbol __data_size) ))
bss_end=$(( 0x$(symbol __bss_end) ))
stack=$(( 0x$(symbol __stack_size) ))
stack_top=$(( 0x$(symbol __stack_top) ))
if [ "$code" -gt 65536 ]; then
  echo "error: $image has $code bytes of code, more than its 64 KB segment" >&2
  status=1
fi
# The stack's top lies 16 bytes below the segment's end.
peak=$(( bss_end + heap_peak + stack + 65536 - stack_top ))
if [ "$peak" -gt 65536 ]; then
  echo "error: $image needs $peak bytes of near memory, more than its 64 KB segment" >&2
  status=1
fi

if LC_ALL=C grep -q -a -P '\x01VQX\x01' "$image"; then
  echo "error: $image contains the archive signature 01 56 51 58 01" >&2
  status=1
fi

size=$(wc -c < "$image")
echo "$(basename "$image"): $size bytes (code $code, data $data, bss $(( bss_end - data ))); near-memory peak $peak of 65536 bytes (static $bss_end, heap $heap_peak, stack $stack)"
if [ "$size" -gt 24576 ]; then
  echo "warning: $(basename "$image") is larger than 24 KB" >&2
fi
exit $status
