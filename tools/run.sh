#!/usr/bin/env bash
# Installs what is needed, builds, and starts the player program Orvex.
#
#   tools/run.sh               builds, makes the DVD test disc, and starts
#                              the player on it (the disc is drive V:)
#   tools/run.sh DISC          starts the player on DISC: an .iso image, a
#                              .cue Video CD image, a folder holding VIDEO_TS,
#                              or a /dev/sr device (bound as drive V:)
#   tools/run.sh FILE          starts the player on a media file (.mpg .vob
#                              .ts .dat .m2v .mp2 .mp3 .ac3 ...)
#   tools/run.sh --headless [DISC|FILE] [ARGS]
#                              plays without windows through tools/dvdplay
#                              with the null sound device; ARGS go to dvdplay
#                              (e.g. --title 1 --seconds 3)
#
# Without a display the player runs under Xvfb for ORVEX_RUN_SECONDS (15)
# seconds; a screenshot is saved to build/release/run-screenshot.png and the
# engines' lines say what played.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset release > /dev/null
cmake --build build/release -j "$(nproc)"

bin=build/release/bin
fixtures=${ORVEX_FIXTURES:-$PWD/fixtures}
sample_disc() {
  mkdir -p "$fixtures"
  if [ ! -f "$fixtures/dvd/dvd.iso" ] || [ tools/fixtures/dvd.sh -nt "$fixtures/dvd/dvd.iso" ]; then
    echo "run.sh: making the DVD test disc (dvdauthor) ..." >&2
    bash tools/fixtures/dvd.sh "$fixtures" > /dev/null
  fi
  echo "$fixtures/dvd/dvd.iso"
}

if [ "${1:-}" = "--headless" ]; then
  shift
else
  if [ ! -x "$bin/Orvex" ]; then
    echo "run.sh: the player program is not built (configure with -DORVEX_BUILD_PLAYER=ON)." >&2
    exit 1
  fi
  target=${1:-$(sample_disc)}
  if [ ! -e "$target" ]; then
    echo "run.sh: no such disc or file: $target" >&2
    exit 2
  fi
  target=$(realpath "$target")
  args=()
  case "$target" in
    *.iso|*.ISO|*.cue|*.CUE|/dev/*) export ORVEX_DRIVES="V=$target" ORVEX_OPTICAL_DEVICES="" ;;
    *) if [ -d "$target" ]; then export ORVEX_DRIVES="V=$target" ORVEX_OPTICAL_DEVICES=""; else args=("$target"); fi ;;
  esac
  echo "run.sh: starting the player on $target"
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$bin/Orvex" "${args[@]}"
  fi
  # No display: a few seconds under Xvfb, in a settings folder of its own,
  # then a screenshot of the screen and the engines' lines.
  seconds=${ORVEX_RUN_SECONDS:-15}
  shot=$PWD/build/release/run-screenshot.png
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  echo "run.sh: no display; running the player under Xvfb for $seconds s"
  export ORVEX_RUN_LOG=$home/engines.log ORVEX_RUN_WAIT=$seconds ORVEX_RUN_SHOT=$shot
  XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home ORVEX_DEBUG=1 \
    xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
      "$0" "$@" 2> "$ORVEX_RUN_LOG" & player=$!
      sleep "$ORVEX_RUN_WAIT"
      ffmpeg -loglevel error -y -f x11grab -video_size 1280x800 -i "$DISPLAY" -frames:v 1 "$ORVEX_RUN_SHOT" || true
      kill "$player" 2> /dev/null; wait "$player" 2> /dev/null || true' \
    "$bin/Orvex" "${args[@]}"
  echo "run.sh: what the engines reported:"
  grep -E "play|title|track|file|error" -i "$home/engines.log" | head -20 || true
  [ -f "$shot" ] && echo "run.sh: screenshot: $shot"
  exit 0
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
  disc=$(sample_disc)
  # The test disc opens on a menu that waits for a button: press its first
  # (title 1), let the title play to its end.
  if [ $# -eq 0 ]; then
    set -- --button 1 --seconds 12
  fi
fi

echo "run.sh: playing $disc (headless, null sound device)"
exec "$bin/dvdplay" --sound null --cpu "$@" "$disc"
