#!/usr/bin/env bash
# Builds the benchmark (release, ORVEX_BUILD_BENCH=ON), makes a 60 s
# 720x576 MPEG-2 + AC-3 disc and plays it through the chain and ffmpeg.
# Usage: bench/EndToEnd/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
cmake --preset release -DORVEX_BUILD_BENCH=ON > /dev/null
cmake --build build/release -j4 --target end_to_end_bench > /dev/null
iso=$(bench/EndToEnd/make-disc.sh build/bench-media "$seconds")
build/release/bin/end_to_end_bench "$iso" "build/bench-media/bench-$seconds.vob" "$(awk -v s="$seconds" 'BEGIN { print s - 0.5 }')"
