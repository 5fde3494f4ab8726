#!/usr/bin/env bash
# Makes the benchmark disc: one title of 720x576 25 fps MPEG-2 (4 Mbit/s,
# closed GOPs of 12) with AC-3 5.1 448 kbit/s, SECONDS long (default 60),
# authored by dvdauthor and imaged by genisoimage into OUT/bench-SECONDS.iso,
# its title VOB beside it as OUT/bench-SECONDS.vob.
# Usage: make-disc.sh OUT [SECONDS]
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
seconds=${2:-60}
iso=$out/bench-$seconds.iso
[ -f "$iso" ] && [ "$iso" -nt "$0" ] && { echo "$iso"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i "testsrc2=size=720x576:rate=25:duration=$seconds" -threads 1 \
  -c:v mpeg2video -pix_fmt yuv420p -b:v 4000k -maxrate 8000k -bufsize 1835k \
  -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 -aspect 4:3 -f mpeg2video t.m2v
ff -f lavfi -i "aevalsrc=0.4*sin(2*PI*300*t)|0.4*sin(2*PI*400*t)|0.4*sin(2*PI*500*t)|0.4*sin(2*PI*60*t)|0.4*sin(2*PI*700*t)|0.4*sin(2*PI*800*t):s=48000:d=$seconds:c=5.1" \
  -c:a ac3 -b:a 448k -f ac3 t.ac3
mplex -v 0 -f 8 -o t.vob t.m2v t.ac3 > mplex.log 2>&1 || { cat mplex.log >&2; exit 1; }
cat > dvd.xml <<'XML'
<dvdauthor dest="folder" jumppad="0">
  <vmgm/>
  <titleset>
    <titles>
      <video format="pal" aspect="4:3"/>
      <audio format="ac3" channels="6" lang="en"/>
      <pgc><vob file="t.vob"/></pgc>
    </titles>
  </titleset>
</dvdauthor>
XML
VIDEO_FORMAT=PAL dvdauthor -x dvd.xml > dvdauthor.log 2>&1 || { cat dvdauthor.log >&2; exit 1; }
genisoimage -quiet -dvd-video -V ORVEX_BENCH -o "$iso" folder
cp folder/VIDEO_TS/VTS_01_1.VOB "$out/bench-$seconds.vob"
echo "$iso"
