#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators, every
# option of the three programs has its place in their manual pages, and the
# version agrees everywhere it is shown: the programs' --version, the
# metainfo's release and the manual pages.
#   metadata_test.sh <version> <desktop file> <metainfo file> <program>... -- <man page>...
set -euo pipefail

version=$1 desktop=$2 metainfo=$3
shift 3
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
# Every option a program's --help names has its entry in the manual page.
for p in "${programs[@]}"; do
  name=$(basename "$p")
  page=
  for candidate in "${pages[@]}"; do
    [ "$(basename "$candidate")" = "$name.1" ] && page=$candidate
  done
  [ -n "$page" ] || fail "no manual page for $name"
  options=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$p" --help </dev/null |
    grep -oE '(^|[[:space:][])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u)
  [ -n "$options" ] || fail "$name --help names no options"
  for option in $options; do
    grep -qF -- "${option//-/\\-}" "$page" || fail "$(basename "$page") lacks $option"
  done
done

release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -1)
[ "$release" = "$version" ] || fail "the metainfo's newest release is '$release', not $version"
for page in "${pages[@]}"; do
  head -5 "$page" | grep -q "^\.TH .* \"tamrisk-flash $version\"" ||
    fail "$(basename "$page") does not name version $version"
  grep -q '@[A-Z_]*@' "$page" && fail "$(basename "$page") has an unfilled placeholder"
done
echo "version $version: ${#programs[@]} programs, the metainfo and ${#pages[@]} manual pages agree"
