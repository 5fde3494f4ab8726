#!/usr/bin/env bash
# Builds the whole-process demultiplexing runner (release, ORVEX_BUILD_BENCH=ON)
# and runs it beside `ffmpeg -c copy -f null` over the program, transport and
# system stream fixtures, interleaved, each process pinned to one processor;
# prints the medians and ranges of the ratios (ffmpeg's time / ours).
# Usage: bench/Sieve/run.sh [MEGABYTES [ROUNDS [CPU]]]   (input a process, about;
# defaults 400, 7, the last processor)
# BUILD_DIR (default build/release) and FIXTURES (default fixtures) may be set.
set -euo pipefail
cd "$(dirname "$0")/../.."
megabytes=${1:-400}
rounds=${2:-7}
cpu=${3:-$(($(nproc) - 1))}
build=${BUILD_DIR:-build/release}
fixtures=${FIXTURES:-fixtures}
[ -f "$fixtures/streams/ts_mpeg2_ac3.ts" ] || tools/make-fixtures.sh "$fixtures" > /dev/null
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" -DORVEX_BUILD_BENCH=ON > /dev/null
else
  cmake -B "$build" -DORVEX_BUILD_BENCH=ON > /dev/null
fi
cmake --build "$build" -j "$(nproc)" --target sieve_demux_run > /dev/null
exec python3 bench/Sieve/side_by_side.py "$build/bin/sieve_demux_run" "$fixtures/streams" \
  --megabytes "$megabytes" --rounds "$rounds" --cpu "$cpu"
