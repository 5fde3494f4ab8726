#!/usr/bin/env bash
# Runs every decoder and demultiplexer bench against its reference tool on
# one processor, one after the other, and prints each one's ratio lines
# (the reference's time / ours, medians and ranges over interleaved rounds):
#   MPEG-1/2 video against libmpeg2's mpeg2dec   (bench/Pictor/run.sh)
#   program, transport and system stream demultiplexing against ffmpeg -c copy
#                                                 (bench/Sieve/run.sh)
#   AC-3 against ffmpeg's ac3 decoder             (chorus_bench)
#   MP3 and MP2 against mpg123 -t                 (LayerdecBench)
# Usage: bench/ratios.sh [CPU]   (default: the last processor)
# BUILD_DIR (default build/release) and FIXTURES (default fixtures) may be set.
set -euo pipefail
cd "$(dirname "$0")/.."
cpu=${1:-$(($(nproc) - 1))}
build=${BUILD_DIR:-build/release}
fixtures=${FIXTURES:-fixtures}
export BUILD_DIR=$build FIXTURES=$fixtures
[ -f "$fixtures/ac3/bench_51_448k.ac3" ] || tools/make-fixtures.sh "$fixtures" > /dev/null
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" -DORVEX_BUILD_BENCH=ON > /dev/null
else
  cmake -B "$build" -DORVEX_BUILD_BENCH=ON > /dev/null
fi
cmake --build "$build" -j "$(nproc)" --target pictor_decode_once sieve_demux_run chorus_bench LayerdecBench > /dev/null

echo "=== MPEG video: mpeg2dec / Orvex"
bash bench/Pictor/run.sh 40 9 "$cpu"
echo "=== demultiplexing: ffmpeg -c copy / Orvex"
bash bench/Sieve/run.sh 400 7 "$cpu"
echo "=== AC-3: Orvex / ffmpeg ac3 (speeds; higher is ours)"
ORVEX_FIXTURES=$fixtures taskset -c "$cpu" "$build/bin/chorus_bench" | grep -E "kernels|ratio"
echo "=== MPEG audio: mpg123 / Orvex"
taskset -c "$cpu" "$build/bin/LayerdecBench" "$fixtures" | grep -vE "x real time"
