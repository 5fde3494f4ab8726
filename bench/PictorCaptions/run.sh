#!/usr/bin/env bash
# run.sh [BUILD_DIR]: renders the held-out sentences in every caption font
# (tools/captions/fonts.txt) at 20 to 40 px in white and yellow, then prints
# the recognition's character error rate for each and its cost per line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
cmake --build "$build" --target PictorCaptionsBench > /dev/null
sentences="$root/tests/PictorCaptions/held-out-sentences.txt"
work="$build/caption-held-out"
"$root/tools/captions/render-fonts.sh" "$sentences" "$work" "20 24 28 32 36 40" "white yellow"
"$build/bin/PictorCaptionsBench" "$sentences" "$work" "$root/tools/captions/fonts.txt"
