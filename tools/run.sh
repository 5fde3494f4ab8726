#!/usr/bin/env bash
# Installs what is needed, builds, and runs what runs so far: until the
# player program exists, a DVD played headless through the engine libraries
# by tools/dvdplay, with the null sound device in real time.
#
#   tools/run.sh              builds, makes the DVD test disc, plays it
#   tools/run.sh DISC [ARGS]  plays DISC (an .iso image, a folder holding
#                             VIDEO_TS, or a /dev/sr device); ARGS go to
#                             dvdplay (e.g. --title 1 --seconds 3)
#   tools/run.sh FILE [ARGS]  plays a media file (.mpg .vob .ts .dat .m1v
#                             .m2v .mp2 .mp3 .ac3 ...) through the file player
#   tools/run.sh --player     starts the player program Orvex (its control
#                             panel); without a display it runs under
#                             xvfb-run, or on Qt's offscreen platform
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release > /dev/null
cmake --build build/release -j "$(nproc)"

bin=build/release/bin
if [ "${1:-}" = "--player" ]; then
  shift
  if [ ! -x "$bin/Orvex" ]; then
    echo "run.sh: the player program is not built (configure with -DORVEX_BUILD_PLAYER=ON)." >&2
    exit 1
  fi
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$bin/Orvex" "$@"
  elif command -v xvfb-run > /dev/null; then
    echo "run.sh: no display; starting the player under xvfb-run"
    exec xvfb-run -a "$bin/Orvex" "$@"
  else
    echo "run.sh: no display; starting the player on Qt's offscreen platform"
    QT_QPA_PLATFORM=offscreen exec "$bin/Orvex" "$@"
  fi
fi
if [ ! -x "$bin/dvdplay" ]; then
  echo "run.sh: the DVD player tool is not built: the navigator library (Dlls/Helmsman) is not in this tree yet." >&2
  exit 1
fi
missing=()
for lib in Helmsman Stagehand Spindle Sieve Pictor Sonora Chorus Layerdec Filereel; do
  [ -f "$bin/$lib.so" ] || missing+=("$lib")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "run.sh: cannot play yet; these engine libraries are not built: ${missing[*]}" >&2
  exit 1
fi

if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  disc=$1
  shift
  if [ ! -e "$disc" ]; then
    echo "run.sh: no such disc or file: $disc" >&2
    exit 2
  fi
else
  fixtures=${ORVEX_FIXTURES:-$PWD/fixtures}
  mkdir -p "$fixtures"
  if [ ! -f "$fixtures/dvd/dvd.iso" ] || [ tools/fixtures/dvd.sh -nt "$fixtures/dvd/dvd.iso" ]; then
    echo "run.sh: making the DVD test disc (dvdauthor) ..."
    bash tools/fixtures/dvd.sh "$fixtures" > /dev/null
  fi
  disc=$fixtures/dvd/dvd.iso
  # The test disc opens on a menu that waits for a button: press its first
  # (title 1), let the title play to its end.
  if [ $# -eq 0 ]; then
    set -- --button 1 --seconds 12
  fi
fi

echo "run.sh: playing $disc (headless, null sound device)"
exec "$bin/dvdplay" --sound null --cpu "$@" "$disc"
