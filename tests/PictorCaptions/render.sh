#!/usr/bin/env bash
# render.sh OUT_DIR: renders sentences.txt with spumux in DejaVu Sans and
# DejaVu Serif at 24, 28 and 32 px, for the recognition's error-rate test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
fonts=/usr/share/fonts/truetype/dejavu
pids=()
for font in DejaVuSans DejaVuSerif; do
  for size in 24 28 32; do
    file="$out/$font-$size.mpg"
    [ -s "$file" ] && [ "$file" -nt "$here/sentences.txt" ] && continue
    "$here/../../tools/captions/render-subtitles.sh" "$fonts/$font.ttf" "$size" "$here/sentences.txt" "$file" &
    pids+=($!)
  done
done
for p in "${pids[@]}"; do wait "$p"; done
