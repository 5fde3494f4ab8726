#!/usr/bin/env bash
# Builds the one-stream decoder (release, ORVEX_BUILD_BENCH=ON) and runs it
# beside libmpeg2's `mpeg2dec -o null` over the D1 and 1080 MPEG-2 and the
# CIF MPEG-1 benchmark streams, interleaved, each process pinned to one
# processor; prints the medians and ranges of the ratios (mpeg2dec's time /
# ours).
# Usage: bench/Pictor/run.sh [MEGABYTES [ROUNDS [CPU]]]   (stream a process,
# about; defaults 40, 7, the last processor)
# BUILD_DIR (default build/release), FIXTURES (default fixtures) and BEFORE
# (an older build of bin/pictor_decode_once, timed in the same rounds) may be set.
set -euo pipefail
cd "$(dirname "$0")/../.."
megabytes=${1:-40}
rounds=${2:-7}
cpu=${3:-$(($(nproc) - 1))}
build=${BUILD_DIR:-build/release}
fixtures=${FIXTURES:-fixtures}
[ -f "$fixtures/video/bench_1080.m2v" ] || tools/make-fixtures.sh "$fixtures" > /dev/null
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" -DORVEX_BUILD_BENCH=ON > /dev/null
else
  cmake -B "$build" -DORVEX_BUILD_BENCH=ON > /dev/null
fi
cmake --build "$build" -j "$(nproc)" --target pictor_decode_once > /dev/null
exec python3 bench/Pictor/side_by_side.py "$build/bin/pictor_decode_once" "$fixtures" \
  --megabytes "$megabytes" --rounds "$rounds" --cpu "$cpu" ${BEFORE:+--before "$BEFORE"}
