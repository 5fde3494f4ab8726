#!/usr/bin/env bash
# Installs what is needed, builds, makes the test media, and runs every test:
# first in the release build, then in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then (all but the fuzz runs) under
# ThreadSanitizer; last, each fuzz target as a clang libFuzzer binary for a
# few seconds. Exits non-zero on any failure. Prints each stage's wall
# time as it ends (and all of them at the end), and after each test pass
# its ten slowest tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

run_start=$SECONDS
stage_name=""
stage_start=$SECONDS
stage_times=()
end_stage() {
  if [ -n "$stage_name" ]; then
    local took=$((SECONDS - stage_start))
    stage_times+=("$(printf '%-18s %4d:%02d' "$stage_name" $((took / 60)) $((took % 60)))")
    printf '=== %s: %d:%02d\n' "$stage_name" $((took / 60)) $((took % 60))
  fi
  stage_name=""
}
stage() {
  end_stage
  stage_name=$1
  stage_start=$SECONDS
  echo "=== $stage_name"
}
summary() {
  local status=$?
  end_stage
  local took=$((SECONDS - run_start))
  echo "=== stage wall times (m:ss)"
  printf '%s\n' "${stage_times[@]}"
  printf '%-18s %4d:%02d%s\n' "total" $((took / 60)) $((took % 60)) "$([ $status -eq 0 ] || echo "  (failed)")"
  # The processor time of everything the stages ran (user, then system):
  # a measure of the work that does not depend on how busy the machine was.
  # (times runs in this shell: in a pipeline it would report its subshell's
  # zero times, hence the file.)
  echo "=== processor time of the stages (user, system)"
  local times_file
  times_file=$(mktemp)
  times > "$times_file"
  tail -1 "$times_file"
  rm -f "$times_file"
}
trap summary EXIT

# Runs ctest with the given arguments, keeping its output in
# build/<name>.ctest.log, then prints the pass's ten slowest tests.
run_tests() {
  local name=$1
  shift
  ctest "$@" 2>&1 | tee "build/$name.ctest.log"
  echo "--- slowest tests of $name (seconds)"
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "build/$name.ctest.log" |
    sort -rn | head -10
}

stage "install"
tools/install-deps.sh
stage "fixtures"
tools/make-fixtures.sh fixtures

# Qt is not built for ThreadSanitizer: the Qt-based tests (label qt) run in
# the other two builds only. Nor are GLib and GStreamer, whose own locks
# ThreadSanitizer cannot see: the tests that run a media graph (label
# gstreamer) likewise.
# Nor do the tests of code that runs on one thread (the decoders' tables,
# the parsers) run there: ThreadSanitizer finds nothing in them, and they
# run in the other two builds; the decoders' threads run under it in the
# end-to-end tests.
tsan_tests=(-LE "fuzz|qt|gstreamer"
  -E "^(pictor_(conformance|written_stream|blocks|bitreader_headers|robustness|time_stamp|caption_recognition|caption_fonts)_test(_sse2)?|PictorKernelsTest|chorus_(corrupt_frame|downmix|dual_mono|edited_frame|kernel)_test|helmsman_ifo(_oracle)?_tests|filereel_probe_test)$")

# Each target's sources are compiled in batches (unity builds): far fewer
# compiler runs, each parsing the shared headers once.
unity=-DORVEX_UNITY_BUILD=ON

stage "build: release"
cmake --preset release $unity -DORVEX_BUILD_BENCH=ON -DORVEX_BUILD_PLAYER=ON > /dev/null
cmake --build build/release -j "$jobs"
stage "build: asan"
cmake --preset asan $unity -DORVEX_BUILD_PLAYER=ON > /dev/null
cmake --build build/asan -j "$jobs"
# Of the ThreadSanitizer build, only the programs its tests run (and what
# each loads at run time): the player and the Qt and fuzz programs no test
# runs there are left out.
stage "build: tsan"
cmake --preset tsan $unity -DORVEX_BUILD_PLAYER=ON > /dev/null
mapfile -t tsan_outputs < <(tools/test-outputs.py build/tsan "${tsan_tests[@]}")
cmake --build build/tsan -j "$jobs" --target "${tsan_outputs[@]}"

check_skips() {
  # A test skips a case whose test media (a fixture) is missing, with a
  # message that says "fixture", or whose engine libraries are not built
  # ("not built in full"); here the media were just made and the libraries
  # built, so such a skip means a maker lost a file or a test does not
  # declare a library it loads.
  # Only the skip messages are read (the line after gtest's "Skipped"):
  # a test's own output may name damaged fixtures ("vmg-missing").
  if grep -A1 -E ": Skipped$" "build/$1/Testing/Temporary/LastTest.log" |
      grep -iE "fixtures?[^a-z].*missing|missing.*fixture|no [a-z ]*fixture|make-fixtures|tools/fixtures|not built in full"; then
    echo "tests skipped for missing fixtures or libraries" >&2
    exit 1
  fi
}

for preset in release asan; do
  stage "tests: $preset"
  # The fuzz drivers mutate each seed this many times; fewer under the
  # sanitizers, which run each input many times slower.
  rounds=200
  [ "$preset" = asan ] && rounds=50
  ORVEX_FUZZ_ROUNDS=$rounds \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests "$preset" --test-dir "build/$preset" --output-on-failure -j "$jobs"
  check_skips "$preset"
done
stage "tests: tsan"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_tests tsan --test-dir build/tsan --output-on-failure -j "$jobs" "${tsan_tests[@]}"
check_skips tsan

stage "build: fuzz"
# Only the fuzz targets and what they link, built with clang, libFuzzer,
# ASan and UBSan; each runs for ORVEX_FUZZ_SECONDS (5) from its seeds and a
# fresh corpus. A crash, sanitizer report, leak or hang fails the run; the
# input that caused it is left in build/fuzz/fuzz/artifacts/.
cmake --preset fuzz $unity -DORVEX_BUILD_PLAYER=OFF > /dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets
stage "tests: fuzz"
rm -rf build/fuzz/fuzz/corpus
run_tests fuzz --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
