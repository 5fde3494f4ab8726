#!/usr/bin/env bash
# render.sh OUT_DIR: renders every sentences-N.txt here with spumux in
# DejaVu Sans and DejaVu Serif at 24, 28 and 32 px (OUT_DIR/FONT-SIZE-N.mpg)
# (and sentences-3 in DejaVu Sans Oblique at 28 px) for the recognition's
# error-rate tests; renderings still newer than their
# text are kept.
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
for p in "${pids[@]}"; do wait "$p"; done
