#!/usr/bin/env bash
# CPU of the player program playing a DVD title in its video window against
# the headless chain (dvdplay, null sound device) over the same seconds of
# the same title: utime + stime of each process from /proc/<pid>/stat,
# sampled LEAD seconds after its start (start-up left out) and SECONDS later.
# The program runs on its own Xvfb; the X server's CPU is printed beside it.
# The chain and the program play at the same time and are sampled at the
# same moments, so a slower or busier machine weighs on both alike. Each
# run measures the program with each renderer against a chain beside it:
#   auto  the program's own choice (on a machine without a graphics
#         processor, where OpenGL is Mesa's software renderer, the
#         processor's path; this is the figure the goal is judged on)
#   cpu   the processor's SIMD path, forced
#   gl    the OpenGL shader, forced (Mesa's software renderer here)
# Prints each run's figures and, per renderer, the median ratio program /
# chain over the runs (goal: at most 1.5).
# Usage: bench/Player/window-cpu.sh [SECONDS [BUILD_DIR [RUNS [RENDERERS]]]]
#        (defaults 20, build/release, 3, "auto gl")
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-20}
build=${2:-build/release}
runs=${3:-3}
renderers=${4:-auto gl}
lead=3
[ -d "$build" ] || cmake --preset release -B "$build" -DORVEX_BUILD_PLAYER=ON > /dev/null
cmake --build "$build" -j 2 --target Orvex dvdplay > /dev/null
iso=$(bench/EndToEnd/make-disc.sh build/bench-media $((seconds + lead + 10)))
tick=$(getconf CLK_TCK)

cpu_ticks() { # utime + stime of process $1, in clock ticks
  local fields
  if ! read -r -a fields 2> /dev/null < "/proc/$1/stat"; then
    echo "process $1 ($2) ended before its measurement was done; its output: $home/$2.log" >&2
    exit 1
  fi
  echo $((fields[13] + fields[14]))
}

# Samples the processes named in $@ ("pid:name" each) at LEAD and LEAD +
# SECONDS after now; prints their CPU seconds on one line, in that order.
measure() {
  sleep "$lead"
  local before=() after=() entry i
  for entry in "$@"; do before+=("$(cpu_ticks "${entry%%:*}" "${entry#*:}")"); done
  sleep "$seconds"
  for entry in "$@"; do after+=("$(cpu_ticks "${entry%%:*}" "${entry#*:}")"); done
  for i in "${!before[@]}"; do
    awk -v a="${after[$i]}" -v b="${before[$i]}" -v t="$tick" 'BEGIN { printf "%.2f ", (a - b) / t }'
  done
  echo
}

home=$(mktemp -d /tmp/orvex-window-cpu-XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done; wait 2> /dev/null; [ "$ok" ] && rm -rf "$home"' EXIT
ok=

start_chain() {
  "$build/bin/dvdplay" --sound null --limit $((seconds + lead + 30)) --seconds $((seconds + lead + 2)) "$iso" > "$home/chain.log" 2>&1 &
  chain=$!
  pids+=("$chain")
}

# The program in its window on a private X server, with the renderer given,
# beside a headless chain; prints the program's, its X server's and the
# chain's CPU seconds.
run_program() {
  local fd display xserver program
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1400x700x24 -nolisten tcp > /dev/null 2>&1 &
  xserver=$!
  pids+=("$xserver")
  read -r -t 10 display <&"$fd"
  local home_dir="$home/$1"
  rm -rf "$home_dir"
  mkdir -p "$home_dir/run" "$home_dir/config/Velk" "$home_dir/data"
  chmod 700 "$home_dir/run"
  printf '[Player]\nOverlayPosition=600 40 720 576\nControlPosition=0 0\nKeepAspectRatio=false\n' \
    > "$home_dir/config/Velk/Orvex Soft.ini"
  local choice=$1
  [ "$choice" = auto ] && choice=
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$home_dir/run" XDG_CONFIG_HOME="$home_dir/config" \
    XDG_DATA_HOME="$home_dir/data" ORVEX_DRIVES="V=$iso" ORVEX_OPTICAL_DEVICES= ORVEX_WAVE_DEVICE=null \
    ORVEX_VIDEO_RENDERER="$choice" "$build/bin/Orvex" > "$home/$1.log" 2>&1 &
  program=$!
  pids+=("$program")
  start_chain
  measure "$program:$1" "$xserver:X server" "$chain:chain"
  kill "$program" "$xserver" "$chain" 2> /dev/null || true
  wait "$program" "$xserver" "$chain" 2> /dev/null || true
}

echo "over $seconds s of the title (from ${lead} s after start), $runs run(s), chain and program side by side:"
declare -A ratios
for ((run = 1; run <= runs; ++run)); do
  for renderer in $renderers; do
    read -r program_cpu xserver_cpu chain_cpu < <(run_program "$renderer") || true
    [ -n "$chain_cpu" ] || exit 1
    ratio=$(awk -v p="$program_cpu" -v c="$chain_cpu" 'BEGIN { printf "%.2f", p / c }')
    ratios[$renderer]+="$ratio "
    awk -v n="$run" -v r="$renderer" -v p="$program_cpu" -v c="$chain_cpu" -v x="$xserver_cpu" -v q="$ratio" 'BEGIN {
      printf "run %d: program, %s renderer: %s s CPU (its X server: %s s); headless chain (dvdplay --sound null) beside it: %s s; ratio %s, with the X server %.2f\n",
             n, r, p, x, c, q, (p + x) / c }'
  done
done
for renderer in $renderers; do
  median=$(echo "${ratios[$renderer]}" | tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END {
    print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
  echo "$renderer renderer: median ratio program / chain $median (goal <= 1.5; runs: ${ratios[$renderer]% })"
done
ok=1
