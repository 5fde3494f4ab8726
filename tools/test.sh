#!/usr/bin/env bash
# Installs what is needed, builds, makes the test media, and runs every test:
# first in the release build, then in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then (all but the fuzz runs) under
# ThreadSanitizer; last, each fuzz target as a clang libFuzzer binary for a
# few seconds. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

tools/make-fixtures.sh fixtures

# Qt is not built for ThreadSanitizer: the Qt-based tests (label qt) run in
# the other two builds only. Nor are GLib and GStreamer, whose own locks
# ThreadSanitizer cannot see: the tests that run a media graph (label
# gstreamer) likewise.
tsan_tests=(-LE "fuzz|qt|gstreamer")

# Each target's sources are compiled in batches (unity builds): far fewer
# compiler runs, each parsing the shared headers once.
unity=-DORVEX_UNITY_BUILD=ON

echo "=== build: release"
cmake --preset release $unity -DORVEX_BUILD_BENCH=ON -DORVEX_BUILD_PLAYER=ON > /dev/null
cmake --build build/release -j "$jobs"
echo "=== build: asan"
cmake --preset asan $unity -DORVEX_BUILD_PLAYER=ON > /dev/null
cmake --build build/asan -j "$jobs"
# Of the ThreadSanitizer build, only the programs its tests run (and what
# each loads at run time): the player and the Qt and fuzz programs no test
# runs there are left out.
echo "=== build: tsan"
cmake --preset tsan $unity -DORVEX_BUILD_PLAYER=ON > /dev/null
mapfile -t tsan_outputs < <(tools/test-outputs.py build/tsan "${tsan_tests[@]}")
cmake --build build/tsan -j "$jobs" --target "${tsan_outputs[@]}"

check_skips() {
  # Tests skip a case whose test media is missing, or whose engine libraries
  # are not built; here the media were just made and the libraries built,
  # so such a skip means a maker lost a file or a test does not declare a
  # library it loads.
  if grep -iE "fixtures? (are |is )?missing|no [a-z]* ?fixtures|not built in full" \
      "build/$1/Testing/Temporary/LastTest.log"; then
    echo "tests skipped for missing fixtures or libraries" >&2
    exit 1
  fi
}

for preset in release asan; do
  echo "=== tests: $preset"
  # The fuzz drivers mutate each seed this many times; fewer under the
  # sanitizers, which run each input many times slower.
  rounds=200
  [ "$preset" = asan ] && rounds=50
  ORVEX_FUZZ_ROUNDS=$rounds \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "build/$preset" --output-on-failure -j "$jobs"
  check_skips "$preset"
done
echo "=== tests: tsan"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" "${tsan_tests[@]}"
check_skips tsan

echo "=== fuzz: libFuzzer"
# Only the fuzz targets and what they link, built with clang, libFuzzer,
# ASan and UBSan; each runs for ORVEX_FUZZ_SECONDS (5) from its seeds and a
# fresh corpus. A crash, sanitizer report, leak or hang fails the run; the
# input that caused it is left in build/fuzz/fuzz/artifacts/.
cmake --preset fuzz -DORVEX_BUILD_PLAYER=OFF > /dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets
rm -rf build/fuzz/fuzz/corpus
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
