#!/usr/bin/env bash
# render.sh OUT_DIR: renders every sentences-N.txt here with spumux in
# DejaVu Sans and DejaVu Serif at 24, 28 and 32 px (OUT_DIR/FONT-SIZE-N.mpg)
# (and sentences-3 in DejaVu Sans Oblique at 28 px), and the held-out
# sentences as held-out-renderings.txt lists, for the recognition's
# error-rate tests; renderings still newer than their text are kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
fonts=/usr/share/fonts/truetype/dejavu
pids=()
for text in "$here"/sentences-*.txt; do
  n=$(basename "$text" .txt)
  n=${n#sentences-}
  for font in DejaVuSans DejaVuSerif; do
    for size in 24 28 32; do
      file="$out/$font-$size-$n.mpg"
      [ -s "$file" ] && [ "$file" -nt "$text" ] && continue
      "$here/../../tools/captions/render-subtitles.sh" "$fonts/$font.ttf" "$size" "$text" "$file" &
      pids+=($!)
    done
  done
done
# Slanted text for the upright correction.
file="$out/DejaVuSans-Oblique-28-3.mpg"
if ! { [ -s "$file" ] && [ "$file" -nt "$here/sentences-3.txt" ]; }; then
  "$here/../../tools/captions/render-subtitles.sh" "$fonts/DejaVuSans-Oblique.ttf" 28 "$here/sentences-3.txt" "$file" &
  pids+=($!)
fi
# The held-out sentences in a spread of caption fonts, weights, sizes and
# colours (OUT_DIR/held-out/FONT-SIZE-COLOUR.mpg).
while read -r name size colour; do
  font=$(awk -v n="$name" '$1 == n { print $2 }' "$here/../../tools/captions/fonts.txt")
  file="$out/held-out/$name-$size-$colour.mpg"
  mkdir -p "$out/held-out"
  [ -s "$file" ] && [ "$file" -nt "$here/held-out-sentences.txt" ] && continue
  "$here/../../tools/captions/render-subtitles.sh" "$font" "$size" "$here/held-out-sentences.txt" "$file" "$colour" &
  pids+=($!)
done < "$here/held-out-renderings.txt"
for p in "${pids[@]}"; do wait "$p"; done
