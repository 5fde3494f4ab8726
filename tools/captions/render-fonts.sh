#!/usr/bin/env bash
# render-fonts.sh TEXTFILE OUT_DIR "SIZES" "COLOURS" [FONT_NAME...]: renders
# TEXTFILE with render-subtitles.sh in every font of fonts.txt (or the ones
# named), at every size and text colour given, as
# OUT_DIR/FONT-SIZE-COLOUR.mpg, three at a time. Renderings newer than the
# text and the renderer are kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
text=$1 out=$2 sizes=$3 colours=$4
shift 4
mkdir -p "$out"
jobs=()
while read -r name file; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  if [ $# -gt 0 ]; then
    wanted=0
    for n in "$@"; do [ "$n" = "$name" ] && wanted=1; done
    [ $wanted = 1 ] || continue
  fi
  for size in $sizes; do
    for colour in $colours; do
      f="$out/$name-$size-$colour.mpg"
      [ -s "$f" ] && [ "$f" -nt "$text" ] && [ "$f" -nt "$here/render-subtitles.sh" ] && continue
      jobs+=("$file $size $f $colour")
    done
  done
done < "$here/fonts.txt"
[ ${#jobs[@]} -eq 0 ] && exit 0
printf '%s\n' "${jobs[@]}" |
  xargs -r -P 3 -L 1 sh -c '"$0" "$2" "$3" "$1" "$4" "$5"' "$here/render-subtitles.sh" "$text" ||
  { echo "render-fonts.sh: a rendering failed" >&2; exit 1; }
