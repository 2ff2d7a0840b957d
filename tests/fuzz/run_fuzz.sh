#!/bin/sh
# Builds the libFuzzer targets and runs each of them from a copy of the
# committed seeds; fails when a target finds a crash, a sanitizer report,
# a failed check or a hang.
#
#   run_fuzz.sh SOURCE_DIR [SECONDS [BUILD_DIR]]
#
# SECONDS (default 60) is the whole budget, shared out among the targets.
# BUILD_DIR defaults to SOURCE_DIR/build-fuzz; the working corpora and any
# crash inputs stay there (BUILD_DIR/fuzz-corpus, BUILD_DIR/fuzz-artifacts).
# FUZZ_WORKERS=N runs N fuzzing processes per target (libFuzzer -fork);
# FUZZ_CXX picks the compiler (default clang++).
set -eu

if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  echo "usage: $0 SOURCE_DIR [SECONDS [BUILD_DIR]]" >&2
  exit 2
fi
source_dir=$(cd "$1" && pwd)
seconds=${2:-60}
build_dir=${3:-$source_dir/build-fuzz}
workers=${FUZZ_WORKERS:-1}
cxx=${FUZZ_CXX:-clang++}
fuzz_dir=$source_dir/tests/fuzz

# target : maximum input length : share of the budget in percent.  The
# archive target needs inputs past 40,000 bytes to reach the end of the
# signature window; the stream target past 16,000 to refill the buffer;
# the .lzh importer's seeds are small archives; INI lines are short, and
# the parser is quick.
targets="archive_fuzz:49152:36 stream_fuzz:20000:36 lzh_import_fuzz:32768:18 ini_lines_fuzz:4096:10"

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDOSFX_FUZZ=ON -DDOSFX_TESTS=OFF -DDOSFX_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target archive_fuzz stream_fuzz lzh_import_fuzz ini_lines_fuzz

status=0
for entry in $targets; do
  target=${entry%%:*}
  rest=${entry#*:}
  max_len=${rest%%:*}
  share=${rest#*:}
  budget=$((seconds * share / 100))
  [ "$budget" -ge 1 ] || budget=1
  seed_dir=$fuzz_dir/seeds/${target%_fuzz}
  corpus=$build_dir/fuzz-corpus/$target
  artifacts=$build_dir/fuzz-artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  cp "$seed_dir"/* "$corpus"/
  binary=$build_dir/tests/fuzz/$target
  set -- -max_total_time="$budget" -max_len="$max_len" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$artifacts/"
  dict=$fuzz_dir/${target%_fuzz}.dict
  [ ! -f "$dict" ] || set -- "$@" -dict="$dict"
  # Fork mode would otherwise carry on past hangs and memory blow-ups.
  [ "$workers" -le 1 ] || set -- "$@" -fork="$workers" -ignore_timeouts=0 -ignore_ooms=0
  echo "== $target for ${budget}s"
  if ! "$binary" "$@" "$corpus"; then
    echo "$target FAILED; inputs in $artifacts:" >&2
    ls -l "$artifacts" >&2
    echo "reproduce: $binary $artifacts/<file>   (DOSFX_FUZZ_TRACE=1 describes the walk)" >&2
    status=1
  fi
done
exit $status
