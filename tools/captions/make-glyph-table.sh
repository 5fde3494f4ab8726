#!/usr/bin/env bash
# make-glyph-table.sh [BUILD_DIR]: remakes Dlls/Pictor/captions/GlyphTable.cpp.
# Renders training.txt with spumux in every font of fonts.txt at 20 to 40 px
# (render-fonts.sh) and gives the renderings to caption_glyph_table_maker
# (built in BUILD_DIR, default build/release). The sentences the error-rate
# measurements read (tests/PictorCaptions) are never used here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
cmake --build "$build" --target caption_glyph_table_maker > /dev/null
sizes="20 24 28 32 36 40"
# Renderings are kept in the build folder and made again only when stale.
work="$build/caption-training"
"$here/render-fonts.sh" "$here/training.txt" "$work" "$sizes" white
args=()
while read -r name file; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  for size in $sizes; do args+=("$name:$size:$work/$name-$size-white.mpg"); done
done < "$here/fonts.txt"
"$build/bin/caption_glyph_table_maker" "$root/Dlls/Pictor/captions/GlyphTable.cpp" "$here/training.txt" "${args[@]}"
echo "wrote Dlls/Pictor/captions/GlyphTable.cpp"
