#!/usr/bin/env bash
# Builds the benchmark (release, ORVEX_BUILD_BENCH=ON), makes the joins
# fixture when it is missing and plays its two titles at 1x, RUNS times each
# (default 3). JOBS: build jobs.
# Usage: bench/Joins/run.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-3}
cmake --preset release -DORVEX_BUILD_BENCH=ON > /dev/null
cmake --build build/release -j "${JOBS:-3}" --target join_bench dvdplay > /dev/null
fixtures=${ORVEX_FIXTURES:-fixtures}
[ -d "$fixtures/joins/folder" ] || bash tools/fixtures/joins.sh "$fixtures" > /dev/null
build/release/bin/join_bench "$fixtures/joins" "$runs"
