#!/bin/sh
# Builds the web page (the "web" preset) into BUILD/web, its folder ready
# to serve in BUILD/web/page:  build-web.sh BUILD
#
# BUILD is a native build directory that holds INSTALL.EXE (the page's
# dosfx carries it) and DOSBox-X from npm in BUILD/dosboxx
# (scripts/install-emulators.sh).  It builds zlib, libpng and liblhasa
# with emscripten from Debian's sources first (scripts/build-web-deps.sh).
# Without emscripten it warns and leaves the page out, except under CI
# (CI=true), where that is an error.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
if ! command -v emcmake >/dev/null 2>&1; then
  echo "build-web: emscripten is not installed; the web page and its test are left out" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 0
fi
# emcc's own tools are node scripts that use Debian's node modules.
export NODE_PATH=/usr/share/nodejs
"$root/scripts/build-web-deps.sh" "$build/web-deps"
cmake -S "$root" --preset web -B "$build/web" \
  -DDOSFX_INSTALL_EXE="$build/INSTALL.EXE" -DDOSFX_WEB_DEPS="$build/web-deps" \
  -DDOSFX_WEB_EMULATORS="$build/dosboxx/node_modules/emulators/dist" >/dev/null
cmake --build "$build/web" -j"$(nproc)"
