#!/usr/bin/env bash
# Checks that the C++ lines changed since BASE are laid out as .clang-format says; the lines nobody
# touched are left as they are, so old code is never forced into a reformat.
#
#   scripts/check-format.sh [--fix] [BASE]
#
# BASE (a commit; HEAD~1 when none is given): the lines changed between BASE and the working tree
# are checked, committed or not (files git does not track yet are not). Under CI=true they are those
# between BASE and HEAD; with no BASE, the last commit's, as CI does not know which commit it last
# passed on. Lines moved unchanged (from another file too) and renamed files' unchanged lines are
# not counted as changed.
#
# A changed block passes when clang-format leaves it as it is, or differs from clang-format's only
# where a line wraps: where a long line breaks is the writer's choice (scripts/format-layout.py
# judges that); spacing, braces, required line breaks, indentation, include order and the column
# limit are not. --fix lays the blocks at fault out as clang-format does, in place.
# Prints each fault as FILE:LINE: what; exits 1 when there is one, 2 when BASE or clang-format
# cannot be used. CLANG_FORMAT names another clang-format than Debian 12's, version 14.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
[ $# -le 1 ] || { echo "scripts/check-format.sh: too many arguments (see the comment at its top)" >&2; exit 2; }
base=${1:-HEAD~1}

formatter=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
[ -n "$formatter" ] || { echo "scripts/check-format.sh: clang-format is missing: run scripts/install-deps.sh" >&2; exit 2; }
git rev-parse --verify --quiet "$base^{commit}" >/dev/null ||
  { echo "scripts/check-format.sh: $base is not a commit of this clone (a shallow clone needs more history)" >&2; exit 2; }

limit=$(sed -n 's/^ColumnLimit: *\([0-9]*\).*/\1/p' .clang-format)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The same layout without a column limit, so that every line break clang-format makes there is
# required; the includes in their order (format-layout.py looks at the changed ones), comments as
# they are, and short functions and case labels on one line, which the code writes both ways.
sed -e "s/^ColumnLimit:.*/ColumnLimit: 100000/" -e "s/^SortIncludes:.*/SortIncludes: Never/" \
  -e "s/^SortUsingDeclarations:.*/SortUsingDeclarations: false/" \
  -e "s/^AllowShortFunctionsOnASingleLine:.*/AllowShortFunctionsOnASingleLine: All/" \
  -e "s/^AllowShortCaseLabelsOnASingleLine:.*/AllowShortCaseLabelsOnASingleLine: true/" \
  -e "s/^FixNamespaceComments:.*/FixNamespaceComments: false/" .clang-format \
  >"$scratch/unwrapped.clang-format"

# The files judged: the working tree's, or under CI (and not --fix) those of HEAD.
repo=$PWD
tree=$repo
to=()
if [ "${CI:-}" = true ] && [ "$fix" = 0 ]; then
  to=(HEAD)
  tree=$scratch/head
fi
# One line per block of changed lines: the file, its first and its last line; a file's last block
# first, so that what --fix adds or removes does not move the blocks still to come. Moved lines
# are told apart by their colour (git's own lines in blue, moved ones in yellow).
blocks=$(git -c color.diff.new=blue -c color.diff.newMoved=yellow -c color.diff.newMovedAlternative=yellow \
  -c color.diff.frag=normal -c color.diff.meta=normal diff --color=always --color-moved=blocks \
  --color-moved-ws=allow-indentation-change -U0 --no-ext-diff --src-prefix=a/ --dst-prefix=b/ -M --diff-filter=d \
  "$base" "${to[@]}" \
  -- '*.cpp' '*.h' '*.c' |
  awk 'function flush() { if (first) print file, first, last; first = 0 }
       { colour = $0 ~ /^\033\[34m\+/ ? "new" : $0 ~ /^\033\[3[0-9;]*m\+/ ? "moved" : ""
         gsub(/\033\[[0-9;]*m/, "") }
       /^\+\+\+ / { flush(); file = substr($2, 3); next }
       /^@@ / { flush(); split($3, added, ","); line = substr(added[1], 2)
                # A block that only removes lines: the line after the removal is checked.
                if (added[2] == "0") { first = last = line; flush() }
                next }
       /^\+/ { if (colour == "new") { if (!first) first = line; last = line } else flush(); line++ }
       END { flush() }' |
  sort -k1,1 -k2,2nr)

broken=0
unwrapped_for=""
while read -r file first last; do
  [ -n "$file" ] || continue
  if [ "$tree" != "$repo" ] && [ ! -e "$tree/$file" ]; then
    mkdir -p "$(dirname "$tree/$file")"
    git show "HEAD:$file" >"$tree/$file"
  fi
  "$formatter" --style="file:$repo/.clang-format" --lines="$first:$last" "$tree/$file" >"$scratch/formatted"
  cmp -s "$tree/$file" "$scratch/formatted" && continue
  # The whole file, so that the lines around the block are laid out as clang-format lays them out.
  if [ "$unwrapped_for" != "$file" ]; then
    "$formatter" --style="file:$scratch/unwrapped.clang-format" "$tree/$file" >"$scratch/unwrapped"
    unwrapped_for=$file
  fi
  (cd "$tree" && python3 "$repo/scripts/format-layout.py" "$file" "$scratch/unwrapped" "$limit" "$first:$last") &&
    continue
  if [ "$fix" = 1 ]; then
    cp "$scratch/formatted" "$file"
    echo "$file:$first: laid out as clang-format does"
  else
    broken=1
  fi
done <<<"$blocks"

if [ "$broken" = 1 ]; then
  echo "scripts/check-format.sh --fix $base lays the blocks at fault out as clang-format does." >&2
fi
exit "$broken"
