#!/usr/bin/env bash
# Builds the benchmark (release, ORVEX_BUILD_BENCH=ON), makes a 720x576
# MPEG-2 + AC-3 5.1 disc of SECONDS (default 60) and plays its title through
# the chain beside ffmpeg (as fast as it goes) and mpv (real time, for
# REALTIME seconds, default 20). Needs the packages of tools/deps (mpv: bench.txt;
# without it the real-time figures are the chain's alone). JOBS: build jobs.
# Usage: bench/EndToEnd/run.sh [SECONDS [REALTIME]]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
realtime=${2:-20}
command -v mpv > /dev/null || echo "mpv is not installed (tools/deps/bench.txt lists it): no CPU comparison" >&2
cmake --preset release -DORVEX_BUILD_BENCH=ON > /dev/null
cmake --build build/release -j "${JOBS:-$(nproc)}" --target end_to_end_bench > /dev/null
iso=$(bench/EndToEnd/make-disc.sh build/bench-media "$seconds")
build/release/bin/end_to_end_bench "$iso" "build/bench-media/bench-$seconds.vob" "$realtime"
