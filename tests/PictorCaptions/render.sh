#!/usr/bin/env bash
# render.sh OUT_DIR: renders every sentences-N.txt here with spumux in
# DejaVu Sans and DejaVu Serif at 24, 28 and 32 px (OUT_DIR/FONT-SIZE-N.mpg)
# for the recognition's error-rate test; renderings still newer than their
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
for p in "${pids[@]}"; do wait "$p"; done
