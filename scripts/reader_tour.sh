#!/usr/bin/env bash
# A tour of the reader plug-in: generates sample subjects, checks them, and
# runs the reader plug-in through the host application as the host's renderer
# would: plain OVL names, proxy files naming one view of one set, and a
# rendered frame written as a JPEG file.
#   bash scripts/reader_tour.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
out="$build/demo"
bin="$build/bin"
rm -rf "$out" && mkdir -p "$out/views"
host=("$bin/minihost" --home "$out/home")

echo "== sample subjects"
"$bin/ovlpack" sample -o "$out/content"
"$bin/ovlinfo" --check "$out"/content/*.ovl

subject="$out/content/people_anna.ovl"
echo
echo "== $subject (first lines; the whole listing is in $out/people_anna.txt)"
"$bin/ovlinfo" "$subject" > "$out/people_anna.txt"
head -n 16 "$out/people_anna.txt"

echo
echo "== the plain name shows image 180 of the colour set"
"${host[@]}" image info "$subject"
"${host[@]}" -v image load "$subject" -o "$out/views/plain.png"

echo
echo "== proxy files name one view of one set: back, +X side, front, -X side"
abs_subject="$(cd "$(dirname "$subject")" && pwd)/$(basename "$subject")"
for index in 000 090 180 270; do
  for channel in 0 a; do
    proxy="$out/views/anna$channel$index.ovl"
    printf '%s' "$abs_subject" > "$proxy"   # the path with no line end
    "${host[@]}" image load "$proxy" -o "$out/views/anna-$channel$index.png" --opaque
  done
  echo "view $index: $out/views/anna-0$index.png (colour), $out/views/anna-a$index.png (alpha)"
done

echo
echo "== a rendered frame written through the reader plug-in as a JPEG file"
"$bin/ovlinfo" --extract colour 180 -o "$out/front.png" "$subject"
"${host[@]}" image config ovl --quality 90 > /dev/null
"${host[@]}" image write "$out/front.png" "$out/frame.ovl" --frame 7
ls -l "$out"/frame*.ovl
if command -v djpeg > /dev/null; then
  djpeg -ppm -outfile "$out/frame0007.ppm" "$out/frame0007.ovl"
  echo "another decoder reads it back: $(head -c 2 "$out/frame0007.ppm") $(sed -n 2p "$out/frame0007.ppm")"
fi
