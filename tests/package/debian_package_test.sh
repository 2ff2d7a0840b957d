#!/bin/sh
# cpack -G DEB makes dosfx_VERSION_ARCH.deb: a stripped binary, the manual
# page gzipped, the machine-readable copyright, Depends from the shared
# libraries, and no lintian error.  Under CI (CI=true) the package is also
# installed with dpkg, used from outside the source tree, and removed.
set -eu
build=$1
version=$2
# Without dpkg-deb the test skips (77), except under CI, where every tool
# the tests need is installed and a missing one is a fault.
if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb is not installed"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$work/dosfx_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no $deb:"; ls "$work"; exit 1; }
status=0
# Two packages of one commit are the same bytes, however new the files that
# go into them are.
touch "$build/dosfx"
(cd "$build" && cpack -G DEB -B "$work/again" >"$work/cpack-again.log" 2>&1) || { cat "$work/cpack-again.log"; exit 1; }
cmp -s "$deb" "$work/again/$(basename "$deb")" || { echo "two packages of one commit differ"; status=1; }
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/dosfx ./usr/share/man/man1/dosfx.1.gz ./usr/share/doc/dosfx/copyright ./usr/share/doc/dosfx/README.md; do
  printf '%s\n' "$contents" | grep -q " $f\$" || { echo "the package lacks $f"; status=1; }
done
dpkg-deb -x "$deb" "$work/tree"
if readelf -S "$work/tree/usr/bin/dosfx" | grep -qE '\.symtab|\.debug_'; then
  echo "usr/bin/dosfx is not stripped"
  status=1
fi
head -1 "$work/tree/usr/share/doc/dosfx/copyright" |
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  { echo "the copyright file is not in the machine-readable format"; status=1; }
for field in 'Depends: .*libc6' 'Section: ' 'Description: .'; do
  dpkg-deb -f "$deb" | grep -q "^$field" || { echo "the control file has no '$field'"; status=1; }
done
if command -v lintian >/dev/null; then
  lintian --allow-root "$deb" >"$work/lintian.log" 2>&1 || true
  if grep -q '^E:' "$work/lintian.log"; then
    echo "lintian reports errors:"
    cat "$work/lintian.log"
    status=1
  fi
else
  echo "lintian is not installed; the package is not linted"
  status=1
fi
[ "$status" -eq 0 ] || exit "$status"

[ "${CI:-}" = true ] || exit 0
dpkg -i "$deb" >/dev/null
removed=no
remove() { [ "$removed" = yes ] || dpkg -r dosfx >/dev/null; removed=yes; rm -rf "$work"; }
trap remove EXIT
cd "$work"
/usr/bin/dosfx --version | grep -qx "dosfx $version"
printf 'hello from the package\n' > HELLO.TXT
/usr/bin/dosfx build -q -o INSTALL.EXE HELLO.TXT
/usr/bin/dosfx test INSTALL.EXE | grep -q '1 file OK'
# Container images of Debian often leave manual pages out on installation
# (dpkg path-exclude); where the page was installed, it formats cleanly.
page=/usr/share/man/man1/dosfx.1.gz
if [ -f "$page" ]; then
  [ -z "$(man --warnings -l "$page" 2>&1 >/dev/null)" ]
fi
