#!/bin/sh
# Sets the number of shards of the render Job: the Job's "completions" and
# "parallelism" and the pods' SHARDS, three places that must agree (each
# completion index renders one of SHARDS parts, all at once).
#
#   deploy/kubernetes/set-shards.sh N [MANIFEST]
#
# MANIFEST is deploy/kubernetes/render-job.json beside this script unless
# given. The file is replaced whole, and only when each of the three values
# was found once; otherwise it is left as it was and the script exits 1
# (2 for a wrong command line).
set -eu

usage() { echo "usage: $0 N [MANIFEST]  (N a whole number from 1 to 10000)" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
n=$1
case $n in
  '' | *[!0-9]* | 0*) usage ;;
esac
[ "$n" -le 10000 ] || usage
manifest=${2:-$(dirname "$0")/render-job.json}
[ -f "$manifest" ] || { echo "$0: no manifest '$manifest'" >&2; exit 1; }

tmp=$(mktemp "$manifest.XXXXXX")
trap 'rm -f "$tmp"' EXIT
# The value of SHARDS is the line after its name.
if ! awk -v n="$n" '
  shards && /"value": "[0-9]+"/ { sub(/"value": "[0-9]+"/, "\"value\": \"" n "\""); s++ }
  { shards = 0 }
  /"name": "SHARDS"/ { shards = 1 }
  /"completions": [0-9]+/ { sub(/"completions": [0-9]+/, "\"completions\": " n); c++ }
  /"parallelism": [0-9]+/ { sub(/"parallelism": [0-9]+/, "\"parallelism\": " n); p++ }
  { print }
  END { if (c != 1 || p != 1 || s != 1) exit 3 }' "$manifest" > "$tmp"; then
  echo "$0: '$manifest' does not hold completions, parallelism and SHARDS once each; left as it was" >&2
  exit 1
fi
chmod "$(stat -c %a "$manifest")" "$tmp"
mv "$tmp" "$manifest"
trap - EXIT
echo "$manifest: $n shards"
