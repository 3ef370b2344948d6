#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators, every
# option of the three programs has its place in their manual pages, the exit
# statuses a program's --help lists are those of its manual page (and, for
# the command-line flasher, of the README), and the version agrees
# everywhere it is shown: the programs' --version, the metainfo's release
# and the manual pages.
#   metadata_test.sh <version> <desktop file> <metainfo file> <README> <program>... -- <man page>...
set -euo pipefail

version=$1 desktop=$2 metainfo=$3 readme=$4
shift 4
programs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  programs+=("$1")
  shift
done
shift
pages=("$@")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Hints count too: one says that the entry would show twice in the menu.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli: $out"
echo "$out"

for p in "${programs[@]}"; do
  name=$(basename "$p")
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$p" --version </dev/null) ||
    fail "$name --version failed"
  [ "$out" = "$name $version" ] || fail "$name --version says '$out', not '$name $version'"
done
# The manual page of program NAME.
page_of() {
  local candidate
  for candidate in "${pages[@]}"; do
    [ "$(basename "$candidate")" = "$1.1" ] && echo "$candidate"
  done
  return 0
}
help_of() { env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$1" --help </dev/null; }
# Every option a program's --help names has its entry in the manual page.
for p in "${programs[@]}"; do
  name=$(basename "$p")
  page=$(page_of "$name")
  [ -n "$page" ] || fail "no manual page for $name"
  options=$(help_of "$p" |
    grep -oE '(^|[[:space:][])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u)
  [ -n "$options" ] || fail "$name --help names no options"
  for option in $options; do
    grep -qF -- "${option//-/\\-}" "$page" || fail "$(basename "$page") lacks $option"
  done
done

# The "Exit status: 0 ...; 1 ...; ..." paragraph of a --help, on one line.
help_exit_text() {
  sed -n '/^Exit status:/,/\.$/p' | tr '\n' ' ' | sed 's/  */ /g; s/ $//; s/\.$//'
}
# "N description" per line, from the exit text.
exit_items() {
  sed 's/^Exit status: //' | tr ';' '\n' | sed 's/^ *//; s/ *$//'
}
# The manual page's EXIT STATUS section as "N text" lines, rendered with
# every paragraph on one line.
page_exit_items() {
  nroff -man -rLL=5000n "$1" 2>/dev/null | col -bx |
    sed -n '/^EXIT STATUS/,/^[A-Z]/p' | sed -n 's/^ \{7\}\([0-9][0-9]*\)  *\(.*\)$/\1 \2/p'
}
lower() { tr '[:upper:]' '[:lower:]'; }
for p in "${programs[@]}"; do
  name=$(basename "$p")
  page=$(page_of "$name")
  help_exit=$(help_of "$p" | help_exit_text)
  [ -n "$help_exit" ] || continue
  page_items=$(page_exit_items "$page")
  [ -n "$page_items" ] || fail "$(basename "$page") lists no exit status"
  help_codes=$(echo "$help_exit" | exit_items | cut -d' ' -f1 | sort -n | tr '\n' ' ')
  page_codes=$(echo "$page_items" | cut -d' ' -f1 | sort -n | tr '\n' ' ')
  [ "$help_codes" = "$page_codes" ] ||
    fail "$name --help lists the exit statuses $help_codes, $(basename "$page") $page_codes"
  # Each status means in the page what --help says, in the same words.
  while read -r code words; do
    entry=$(echo "$page_items" | sed -n "s/^$code //p" | lower)
    case $entry in
      *"$(echo "$words" | lower)"*) ;;
      *) fail "$(basename "$page"): exit status $code does not say \"$words\" as --help does: $entry" ;;
    esac
  done < <(echo "$help_exit" | exit_items)
  if [ "$name" = tamrisk-flash-cli ]; then
    readme_exit=$(tr '\n' ' ' <"$readme" | sed 's/  */ /g' | grep -o 'Exit status: 0 [^.]*' | head -1)
    [ "$readme_exit" = "$help_exit" ] ||
      fail "the README says '$readme_exit' where $name --help says '$help_exit'"
  fi
done

release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -1)
[ "$release" = "$version" ] || fail "the metainfo's newest release is '$release', not $version"
for page in "${pages[@]}"; do
  head -5 "$page" | grep -q "^\.TH .* \"tamrisk-flash $version\"" ||
    fail "$(basename "$page") does not name version $version"
  grep -q '@[A-Z_]*@' "$page" && fail "$(basename "$page") has an unfilled placeholder"
done
echo "version $version: ${#programs[@]} programs, the metainfo and ${#pages[@]} manual pages agree"
