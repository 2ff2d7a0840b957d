#!/bin/sh
# Fetches one Debian source package, at one version, and unpacks it with
# its Debian patches applied:
#
#   debian-source.sh PACKAGE VERSION CACHE DIR
#
# for libraries that a build for another target (WebAssembly, a cross
# compiler) compiles from their sources.  The source lists are the
# machine's own Debian ones with deb-src in place of deb, kept with apt's
# state in CACHE, so that nothing of the system's apt set-up changes and no
# root is needed; apt checks the files against the signed Release files.
# DIR is made anew and holds the unpacked tree.  The downloads stay in CACHE:
# a second call for the same version fetches nothing.
set -eu
package=$1
version=$2
cache=$3
dir=$4
mkdir -p "$cache/etc/sources.list.d" "$cache/lists/partial" "$cache/archives/partial" "$cache/files"
cache=$(cd "$cache" && pwd)

# deb-src entries for every deb entry of the machine, one-line and deb822.
: >"$cache/etc/sources.list"
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >>"$cache/etc/sources.list"
fi
for f in /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >>"$cache/etc/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$cache/etc/sources.list.d/$(basename "$f")"
done

apt_in_cache() {
  apt-get -q -o Dir::Etc::SourceList="$cache/etc/sources.list" \
    -o Dir::Etc::SourceParts="$cache/etc/sources.list.d" \
    -o Dir::State::Lists="$cache/lists" -o Dir::Cache="$cache" \
    -o Debug::NoLocking=true -o APT::Sandbox::User="$(id -un)" "$@"
}

upstream=${version#*:}
dsc="$cache/files/${package}_${upstream}.dsc"
if [ ! -f "$dsc" ]; then
  # The lists are fetched once a day at most.
  if [ -z "$(find "$cache/lists" -name '*Sources*' -mtime -1 2>/dev/null | head -1)" ]; then
    apt_in_cache update >&2
  fi
  (cd "$cache/files" && apt_in_cache source --download-only "$package=$version" >&2) || {
    echo "debian-source: $package $version cannot be fetched from the Debian mirror" >&2
    exit 1
  }
fi
rm -rf "$dir"
mkdir -p "$(dirname "$dir")"
dpkg-source --no-check -x "$dsc" "$dir" >&2
