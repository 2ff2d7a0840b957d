#!/bin/sh
# Installs the npm package `emulators` (DOSBox-X as WebAssembly), pinned by
# tests/dosboxx/package-lock.json, into DIR/node_modules for the DOSBox-X
# tests and the web page:  install-emulators.sh DIR
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/scripts/install-npm-lock.sh" "$root/tests/dosboxx" "$1" "the DOSBox-X tests"
