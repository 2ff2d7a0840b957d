#!/bin/sh
# Installs the npm packages that SRC/package-lock.json pins into
# DIR/node_modules, with `npm ci`:  install-npm-lock.sh SRC DIR WHAT
# Quick when DIR holds that lock file's packages already.  Without node,
# npm or the registry it warns and leaves WHAT (the tests that need the
# packages) to skip, except under CI (CI=true), where that is an error.
set -eu
src=$(cd "$1" && pwd)
dir=$2
what=$3
cmp -s "$src/package-lock.json" "$dir/package-lock.json" && [ -f "$dir/node_modules/.package-lock.json" ] && exit 0

give_up() {
  echo "install-npm-lock: $1; $what will skip" >&2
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
rm -f "$dir/package-lock.json"
cp "$src/package.json" "$dir/"
cp "$src/package-lock.json" "$dir/"
(cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund >&2) || {
  rm -f "$dir/package-lock.json"
  give_up "npm ci failed"
}
