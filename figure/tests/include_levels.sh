#!/bin/sh
# The files of the figure plug-in and its imagery library include one
# another without a circle. A file's header and source count as one unit
# (content_rollup.h and content_rollup.cpp are "content_rollup"), so a source
# that includes a header whose own source includes the first header back is
# a circle too. tsort orders the units and fails on any circle, naming it.
#
#   include_levels.sh <source dir> [--print]
set -eu
root=$1
units=$(cd "$root" && ls figure/*.h figure/*.cpp imagery/*.h imagery/*.cpp | sed 's|.*/||; s|\.[^.]*$||' | sort -u)
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for f in "$root"/figure/*.h "$root"/figure/*.cpp "$root"/imagery/*.h "$root"/imagery/*.cpp; do
  from=$(basename "$f" | sed 's|\.[^.]*$||')
  # Every unit is its own node, so one that includes nothing is listed too.
  echo "$from $from" >> "$edges"
  for to in $(sed -n 's|^#include "\([^"]*\)\.h".*|\1|p' "$f"); do
    if [ "$to" != "$from" ] && echo "$units" | grep -qx "$to"; then echo "$to $from" >> "$edges"; fi
  done
done
order=$(tsort "$edges")
if [ "${2:-}" = "--print" ]; then
  echo "units in include order (each includes only units above it):"
  echo "$order"
  echo "edges (included  includer):"
  grep -v '^\(\S*\) \1$' "$edges" | sort -u
fi
echo "no include circle among $(echo "$units" | wc -l) units of figure/ and imagery/"
