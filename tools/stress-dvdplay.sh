#!/usr/bin/env bash
# Many headless plays of the DVD fixture at once on crowded cores, to shake
# out hangs and races of the chain. Each play is one tools/dvdplay process
# doing one of:
#   title     title 1 -> its end -> the menu its post command calls -> stop
#   button    first play -> menu -> button 1 once the menu is still -> title 1 -> end -> menu -> stop
#   early     as button, but pressed within the menu video's first second
#   ntsc      as early with button 3: title 2 (NTSC, AC-3 5.1) -> end -> menu -> stop
#   realtime  title 2 on the null sound device (real time) -> end -> menu -> stop
#   audio     title 1 with its LPCM stream chosen half a second in -> end -> menu -> stop
# each stopping a random while (up to 1.5 s) after the play's end.
#
# A play that has not finished within --bound seconds is a hang: its
# threads' stacks are taken with gdb, then it is killed. A sanitizer report,
# a non-zero exit or a play that did not end as played out is a failure.
# The output of every failed play is kept under --out.
#
# Usage: tools/stress-dvdplay.sh [options]
#   --build DIR    build folder holding bin/dvdplay (default build/release)
#   --disc ISO     the disc (default $ORVEX_FIXTURES/dvd/dvd.iso or fixtures/dvd/dvd.iso)
#   --plays N      plays in all (default 100)
#   --jobs J       plays at once (default 4)
#   --cores LIST   run everything on these cores (taskset; default 0,1; "all" for no pinning)
#   --hog N        CPU hogs beside the plays on the same cores (default 1)
#   --bound S      seconds after which a play counts as hung (default 120)
#   --out DIR      where failed plays' output goes (default a new folder under /tmp)
#   --scenarios L  comma-separated subset of the scenarios above (default all)
#   --show         print the head of each failed play's output and stack
# Exit status 0 when every play passed, 77 when the disc is missing.
set -uo pipefail
cd "$(dirname "$0")/.."

build=build/release
disc=
plays=100
jobs=4
cores=0,1
hogs=1
bound=120
out=
scenarios=title,button,early,ntsc,realtime,audio
show=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --disc) disc=$2; shift 2 ;;
    --plays) plays=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --hog) hogs=$2; shift 2 ;;
    --bound) bound=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --scenarios) scenarios=$2; shift 2 ;;
    --show) show=1; shift ;;
    -h|--help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "stress-dvdplay: unknown option $1" >&2; exit 2 ;;
  esac
done
bin=$build/bin/dvdplay
[ -x "$bin" ] || { echo "stress-dvdplay: no $bin (build the dvdplay target)" >&2; exit 2; }
if [ -z "$disc" ]; then
  disc=${ORVEX_FIXTURES:-$PWD/fixtures}/dvd/dvd.iso
fi
[ -f "$disc" ] || { echo "stress-dvdplay: DVD fixtures missing: no $disc (tools/make-fixtures.sh)" >&2; exit 77; }
command -v gdb > /dev/null || echo "stress-dvdplay: gdb not found; hangs are reported without stacks" >&2
[ -n "$out" ] || out=$(mktemp -d /tmp/stress-dvdplay.XXXXXX)
mkdir -p "$out"
IFS=, read -r -a names <<< "$scenarios"

pin=()
[ "$cores" = all ] || pin=(taskset -c "$cores")
# A sanitizer report fails the play but the play runs on, so that one run
# collects every report.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0:second_deadlock_stack=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}

hog_pids=()
cleanup() {
  for p in "${hog_pids[@]}"; do kill "$p" 2> /dev/null; done
}
trap cleanup EXIT
for ((h = 0; h < hogs; h++)); do
  "${pin[@]}" sh -c 'while :; do :; done' &
  hog_pids+=($!)
done

# Arguments of play $1 (its scenario by turns; random press and stop times).
play_args() {
  local scenario=${names[$(($1 % ${#names[@]}))]}
  local linger press
  linger=$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", r % 1500 / 1000 }')
  press=$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", r % 900 / 1000 }')
  case $scenario in
    title) echo "$scenario --title 1 --linger $linger" ;;
    button) echo "$scenario --button 1 --linger $linger" ;;
    early) echo "$scenario --button 1 --press-after $press --linger $linger" ;;
    ntsc) echo "$scenario --button 3 --press-after $press --linger $linger" ;;
    realtime) echo "$scenario --sound null --title 2 --linger $linger" ;;
    audio) echo "$scenario --title 1 --audio 1 --linger $linger" ;;
    *) echo "stress-dvdplay: unknown scenario $scenario" >&2; exit 2 ;;
  esac
}

# Runs play $1 and leaves its verdict in $out/$1/verdict.
run_play() {
  local i=$1 dir=$out/$1
  mkdir -p "$dir"
  local args
  args=$(play_args "$i") || return
  local scenario=${args%% *}
  args=${args#* }
  echo "$scenario: $bin $args --limit $((bound * 4)) --trace $disc" > "$dir/command"
  # shellcheck disable=SC2086
  "${pin[@]}" "$bin" $args --limit $((bound * 4)) --trace "$disc" > "$dir/stdout" 2> "$dir/stderr" &
  local pid=$! waited=0
  while kill -0 "$pid" 2> /dev/null; do
    if [ "$waited" -ge $((bound * 10)) ]; then
      if command -v gdb > /dev/null; then
        timeout 120 gdb -batch -p "$pid" -ex 'thread apply all bt' > "$dir/stack" 2>&1
      fi
      kill -KILL "$pid" 2> /dev/null
      wait "$pid" 2> /dev/null
      echo "hang $scenario" > "$dir/verdict"
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$pid"
  local rc=$?
  local verdict=pass
  if grep -qE "WARNING: ThreadSanitizer|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:" "$dir/stderr"; then
    verdict=sanitizer
  elif [ "$rc" -eq 4 ]; then
    verdict=stalled  # dvdplay's own limit passed: the play never ended
  elif [ "$rc" -ne 0 ]; then
    verdict="exit-$rc"
  elif ! grep -qE "^end: (played out|the navigator exited)" "$dir/stdout"; then
    verdict=unended
  fi
  if grep -qE "^button press [0-9]+: " "$dir/stdout"; then
    echo "refused press" > "$dir/press"
  fi
  echo "$verdict $scenario" > "$dir/verdict"
}

start=$(date +%s)
# Plays at once: a new one starts whenever one of them has ended.
slots=()
for ((i = 0; i < plays; i++)); do
  while [ ${#slots[@]} -ge "$jobs" ]; do
    wait -n "${slots[@]}"
    alive=()
    for p in "${slots[@]}"; do kill -0 "$p" 2> /dev/null && alive+=("$p"); done
    slots=("${alive[@]}")
  done
  run_play "$i" &
  slots+=($!)
done
wait "${slots[@]}"
elapsed=$(($(date +%s) - start))

passed=0 failed=0 refused=0
declare -A kinds=()
for ((i = 0; i < plays; i++)); do
  dir=$out/$i
  read -r verdict scenario < "$dir/verdict"
  [ -f "$dir/press" ] && refused=$((refused + 1))
  if [ "$verdict" = pass ]; then
    passed=$((passed + 1))
    rm -rf "$dir"
  else
    failed=$((failed + 1))
    kinds[$verdict]=$((${kinds[$verdict]:-0} + 1))
    echo "play $i ($scenario): $verdict -> $dir"
    if [ "$show" -eq 1 ]; then
      sed 's/^/    | /' "$dir/command"
      grep -vE "^[0-9.]+ s: (domain|button)" "$dir/stderr" | head -60 | sed 's/^/    | /'
      [ -f "$dir/stack" ] && grep -E "^(Thread|#)" "$dir/stack" | head -80 | sed 's/^/    | /'
    fi
  fi
done
echo "stress-dvdplay: $plays plays ($scenarios) in ${elapsed}s with $jobs at once on cores $cores beside $hogs hog(s): $passed passed, $failed failed"
for k in "${!kinds[@]}"; do echo "  $k: ${kinds[$k]}"; done
[ "$refused" -gt 0 ] && echo "  (plays with a refused button press, not failures: $refused)"
if [ "$failed" -gt 0 ]; then
  # The sanitizers' report headlines, counted, for a first look.
  cat "$out"/*/stderr 2> /dev/null | grep -E "^(WARNING: ThreadSanitizer|ERROR: AddressSanitizer|SUMMARY)" | sort | uniq -c | sort -rn | head -20
  echo "failed plays' output: $out"
  exit 1
fi
rmdir "$out" 2> /dev/null
echo "$passed passed, 0 failed"
exit 0
