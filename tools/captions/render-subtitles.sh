#!/usr/bin/env bash
# render-subtitles.sh FONT SIZE TEXTFILE OUT.mpg [FILL]: renders every line
# of TEXTFILE as one subtitle ("|" breaks a subtitle into lines) with
# spumux's text mode and the given TrueType font, over a blank PAL program
# stream; FILL is the text colour (default white), outlined in black.
set -euo pipefail
font=$1 size=$2 text=$3 out=$4 fill=${5:-white}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
n=$(wc -l < "$text")
seconds=$((n * 2 + 4))
i=0
while IFS= read -r line || [ -n "$line" ]; do
  start=$((i * 2 + 1))
  printf '%d\n%02d:%02d:%02d,000 --> %02d:%02d:%02d,500\n%s\n\n' $((i + 1)) \
    $((start / 3600)) $((start / 60 % 60)) $((start % 60)) \
    $((start / 3600)) $((start / 60 % 60)) $((start % 60)) "${line//|/$'\n'}"
  i=$((i + 1))
done < "$text" > "$work/t.srt"
cat > "$work/t.xml" <<XML
<subpictures><stream>
 <textsub filename="$work/t.srt" font="$font" fontsize="$size" characterset="UTF-8"
  fill-color="$fill" outline-color="black"
  horizontal-alignment="center" vertical-alignment="bottom" movie-width="720" movie-height="576" />
</stream></subpictures>
XML
ffmpeg -loglevel error -y -f lavfi -i color=black:s=720x576:r=25 -t "$seconds" -c:v mpeg2video -b:v 200k -f dvd "$work/blank.mpg"
VIDEO_FORMAT=PAL spumux -s0 "$work/t.xml" < "$work/blank.mpg" > "$out" 2> "$work/log" || { cat "$work/log" >&2; exit 1; }
