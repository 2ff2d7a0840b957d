#!/bin/sh
# Installs the npm package `emulators` (DOSBox-X as WebAssembly), pinned by
# tests/dosboxx/package-lock.json, into DIR/node_modules for the DOSBox-X
# tests:  install-emulators.sh DIR
# Quick when the pinned version is there already.  Without node, npm or
# the registry it warns and leaves the tests to skip, except under CI
# (CI=true), where that is an error.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
want=$(sed -n 's/^ *"emulators": *"\([0-9.]*\)".*/\1/p' "$root/tests/dosboxx/package.json")
have=$(sed -n 's/^ *"version": *"\([0-9.]*\)".*/\1/p' "$dir/node_modules/emulators/package.json" 2>/dev/null | head -1 || true)
[ "$have" = "$want" ] && cmp -s "$root/tests/dosboxx/package-lock.json" "$dir/package-lock.json" && exit 0

give_up() {
  echo "install-emulators: $1; the DOSBox-X tests will skip" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 0
}
# Debian's nodejs comes without npm, which is a package of its own there;
# a node that brings its own npm (NodeSource's) must not be replaced.
if command -v node >/dev/null 2>&1 && ! command -v npm >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y npm >&2 || true
fi
command -v node >/dev/null 2>&1 || give_up "node is not installed"
command -v npm >/dev/null 2>&1 || give_up "npm is not installed"
mkdir -p "$dir"
cp "$root/tests/dosboxx/package.json" "$root/tests/dosboxx/package-lock.json" "$dir/"
(cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund >&2) || give_up "npm ci failed"
