#!/usr/bin/env bash
# The demo: generates sample subjects and shows what the tools read from them.
set -euo pipefail
build=${1:-build}
out="$build/demo"
rm -rf "$out" && mkdir -p "$out"
"$build/bin/ovlpack" sample -o "$out/content"
for f in "$out"/content/*.ovl; do
  "$build/bin/ovlinfo" "$f"
  "$build/bin/ovlinfo" --check "$f"
done
