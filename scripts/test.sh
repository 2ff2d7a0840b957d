#!/bin/sh
# Builds everything and runs every test.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${DOSFX_BUILD_DIR:-$root/build}
# The benchmarks are built too, so that they keep building; they are
# programs and targets of their own and never run as tests.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOSFX_BENCH=ON
cmake --build "$build" -j"$(nproc)"
# dosfx.exe, cross-built for 64-bit Windows with the INSTALL.EXE just built
# (and its release zip); the wine tests below run the tool-level tests
# against it.
cmake -S "$root" -B "$build/win64" --toolchain "$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DDOSFX_WIN64_DEPS="$build/win64/deps" -DDOSFX_INSTALL_EXE="$build/INSTALL.EXE" >/dev/null
cmake --build "$build/win64" -j"$(nproc)"
# DOSBox-X for the emulator tests, from npm, pinned.
"$root/scripts/install-emulators.sh" "$build/dosboxx"
# The web page (the "web" preset, with emscripten) and puppeteer-core,
# pinned, for its test in Debian's headless Chromium.
"$root/scripts/build-web.sh" "$build"
"$root/scripts/install-npm-lock.sh" "$root/tests/web" "$build/web-test" "the web page's test"
# The emulators and wine sometimes fail a run under heavy load for reasons
# of their own (DOSBox-X's WebAssembly build traps, wine loses a child); a
# test of those kinds that failed is run once more, alone, and must pass
# then. Any other failure fails at once.
if ! ctest --test-dir "$build" --output-on-failure -j"$(nproc)"; then
  failed=$build/Testing/Temporary/LastTestsFailed.log
  others=$(sed 's/^[0-9]*://' "$failed" | grep -Ev '^(Wine\.|DosboxX\.)' || true)
  if [ -n "$others" ]; then
    exit 1
  fi
  echo "test.sh: running the emulator and wine tests that failed once more:" >&2
  sed 's/^[0-9]*:/  /' "$failed" >&2
  ctest --test-dir "$build" --output-on-failure --rerun-failed
fi
# A short fuzzing run over archive walking and decoding from the committed
# seeds; DOSFX_FUZZ_SECONDS=0 leaves it out.
seconds=${DOSFX_FUZZ_SECONDS:-60}
if [ "$seconds" -gt 0 ]; then
  "$root/tests/fuzz/run_fuzz.sh" "$root" "$seconds"
fi
