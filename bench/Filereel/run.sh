#!/usr/bin/env bash
# Builds the benchmark (release, ORVEX_BUILD_BENCH=ON), makes a 720x576
# MPEG-2 + AC-3 5.1 disc of SECONDS (default 30) with bench/EndToEnd's
# maker, and plays its title from the disc image and its VOB as a media
# file, each for REALTIME seconds (default 10) in real time, ROUNDS times.
# Usage: bench/Filereel/run.sh [SECONDS [REALTIME [ROUNDS]]]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
realtime=${2:-10}
rounds=${3:-3}
cmake --preset release -DORVEX_BUILD_BENCH=ON > /dev/null
cmake --build build/release -j "$(nproc)" --target file_bench > /dev/null
iso=$(bench/EndToEnd/make-disc.sh build/bench-media "$seconds")
build/release/bin/file_bench "$iso" "build/bench-media/bench-$seconds.vob" "$realtime" "$rounds"
