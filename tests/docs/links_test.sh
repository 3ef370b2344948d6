#!/usr/bin/env bash
# The README and the documents in docs/ point at what is there: every
# relative link names a file of the tree (and a heading of it, after a #),
# every file of the tree a document names in backticks exists, and the
# README links every document, so that a folder moved or a heading renamed
# leaves no reader at a dead end.
#   links_test.sh <source folder>
set -euo pipefail
root=$1
cd "$root"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The text of a document outside its fenced blocks, where links and names
# are prose.
prose() { awk '/^```/ { fenced = !fenced; next } !fenced' "$1"; }

# A heading's anchor as the usual Markdown renderers make it: lower case,
# punctuation but - and _ dropped, blanks as -.
anchors() {
  awk '/^```/ { fenced = !fenced; next } !fenced && /^#+ /' "$1" |
    sed -E 's/^#+ +//; s/`//g' | tr '[:upper:]' '[:lower:]' |
    sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

documents=(README.md docs/*.md)
for doc in "${documents[@]}"; do
  dir=$(dirname "$doc")
  # Links: [text](target), the web's left alone.
  while read -r target; do
    case $target in http://* | https://* | mailto:*) continue ;; esac
    file=${target%%#*}
    anchor=
    [[ $target == *#* ]] && anchor=${target#*#}
    path=$doc
    if [ -n "$file" ]; then
      path=$dir/$file
      [ -e "$path" ] || {
        fail "$doc links $target: no $path"
        continue
      }
    fi
    if [ -n "$anchor" ] && [ -f "$path" ]; then
      anchors "$path" | grep -qxF -- "$anchor" || fail "$doc links $target: no such heading in $path"
    fi
  done < <(prose "$doc" | grep -oE '\]\([^)]+\)' | sed -E 's/^\]\((.*)\)$/\1/')

  # Names of the tree's files and folders in backticks, from the top of the
  # tree; build outputs and placeholders are not files of it.
  while read -r name; do
    case $name in *'<'* | *VERSION* | *...* | *' '*) continue ;; esac
    name=${name%/}
    compgen -G "$name" >/dev/null || fail "$doc names \`$name\`, which is not in the tree"
  done < <(prose "$doc" | grep -oE '`[^`]+`' | tr -d '`' |
    grep -E '^(\.ci|bench|binding|cmake|docs|engine|man|midi|packaging|resources|scripts|tests|tools|ui|window_logic)/' |
    sed -E 's/[.,:;]+$//' | sort -u)
done

# Every document is reached from the README.
for doc in docs/*.md; do
  grep -qF "($doc" README.md || fail "the README does not link $doc"
done

[ "$failures" -eq 0 ] || exit 1
echo "${#documents[@]} documents: every link and every named file found"
