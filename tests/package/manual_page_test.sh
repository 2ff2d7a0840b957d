#!/bin/sh
# The manual page formats without a warning, and names every option that
# the --help of the tool and of each of its commands lists.
set -eu
tool=$1
page=$2
warnings=$(LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man --warnings -l $page:"
  echo "$warnings"
  exit 1
fi
# The page as text, wide enough that no option is broken across lines,
# with the typographic hyphens turned back into ASCII ones.
text=$(LC_ALL=C.UTF-8 MANWIDTH=250 man -P cat -l "$page" 2>/dev/null | sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g')
missing=0
for command in "" build list test extract info run preview export; do
  # shellcheck disable=SC2086
  options=$("$tool" $command --help | grep -oE '(^|[ ,])--?[A-Za-z][-A-Za-z]*' | sed 's/^[ ,]//' | sort -u)
  [ -n "$options" ] || { echo "dosfx $command --help lists no options"; exit 1; }
  section=$command
  [ -n "$command" ] || section="dosfx"
  if [ -n "$command" ] && ! printf '%s\n' "$text" | grep -q "^   dosfx $command\$"; then
    echo "the manual page has no subsection 'dosfx $command'"
    missing=1
  fi
  for option in $options; do
    if ! printf '%s\n' "$text" | grep -qE -- "(^|[^-A-Za-z])$option([^-A-Za-z]|\$)"; then
      echo "dosfx $command --help lists $option, which the manual page does not mention"
      missing=1
    fi
  done
done
exit $missing
