#!/bin/sh
# Serves the web page of a build on this machine only:
#   serve-page.sh [PORT]    (default 8022; the page: BUILD/web/page)
# Any static web server will do as well: the page loads nothing but the
# files of its folder.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DOSFX_BUILD_DIR:-$root/build}
port=${1:-8022}
[ -f "$build/web/page/index.html" ] || { echo "serve-page: no page in $build/web/page; run scripts/build-web.sh $build" >&2; exit 1; }
echo "The page: http://127.0.0.1:$port/ (Ctrl-C stops the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$build/web/page"
