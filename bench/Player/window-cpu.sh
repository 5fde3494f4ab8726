#!/usr/bin/env bash
# CPU of the player program playing a DVD title in its video window against
# the headless chain (dvdplay, null sound device) over the same seconds of
# the same title: utime + stime of each process from /proc/<pid>/stat,
# sampled LEAD seconds after its start (start-up left out) and SECONDS later.
# The program runs on its own Xvfb; the X server's CPU is printed beside it.
# Prints both figures and their ratio (goal: at most 1.5).
# Usage: bench/Player/window-cpu.sh [SECONDS [BUILD_DIR]]   (default 20, build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-20}
build=${2:-build/release}
lead=3
[ -d "$build" ] || cmake --preset release -B "$build" -DORVEX_BUILD_PLAYER=ON > /dev/null
cmake --build "$build" -j 2 --target Orvex dvdplay > /dev/null
iso=$(bench/EndToEnd/make-disc.sh build/bench-media $((seconds + lead + 10)))
tick=$(getconf CLK_TCK)

cpu_ticks() { # utime + stime of process $1, in clock ticks
  local fields
  read -r -a fields < "/proc/$1/stat"
  echo $((fields[13] + fields[14]))
}

# Samples process $1 at LEAD and LEAD + SECONDS after now; prints CPU seconds.
measure() {
  sleep "$lead"
  local before after
  before=$(cpu_ticks "$1")
  local x_before=${2:+$(cpu_ticks "$2")}
  sleep "$seconds"
  after=$(cpu_ticks "$1")
  local x_after=${2:+$(cpu_ticks "$2")}
  echo "$(awk -v a="$after" -v b="$before" -v t="$tick" 'BEGIN { printf "%.2f", (a - b) / t }')" \
       "${2:+$(awk -v a="$x_after" -v b="$x_before" -v t="$tick" 'BEGIN { printf "%.2f", (a - b) / t }')}"
}

home=$(mktemp -d /tmp/orvex-window-cpu-XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done; wait 2> /dev/null; rm -rf "$home"' EXIT

# The headless chain.
"$build/bin/dvdplay" --sound null --limit $((seconds + lead + 30)) --seconds $((seconds + lead + 2)) "$iso" > /dev/null &
chain=$!
pids+=("$chain")
read -r chain_cpu _ < <(measure "$chain")
wait "$chain" || true

# The program in its window on a private X server, with the renderer given
# (gl: the graphics processor's shader, which on a machine without one is
# Mesa's software renderer; cpu: the processor's SIMD path).
run_program() {
  local fd display xserver program
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1400x700x24 -nolisten tcp > /dev/null 2>&1 &
  xserver=$!
  pids+=("$xserver")
  read -r -t 10 display <&"$fd"
  local home_dir="$home/$1"
  mkdir -p "$home_dir/run" "$home_dir/config/Velk" "$home_dir/data"
  chmod 700 "$home_dir/run"
  printf '[Player]\nOverlayPosition=600 40 720 576\nControlPosition=0 0\nKeepAspectRatio=false\n' \
    > "$home_dir/config/Velk/Orvex Soft.ini"
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$home_dir/run" XDG_CONFIG_HOME="$home_dir/config" \
    XDG_DATA_HOME="$home_dir/data" ORVEX_DRIVES="V=$iso" ORVEX_OPTICAL_DEVICES= ORVEX_WAVE_DEVICE=null \
    ORVEX_VIDEO_RENDERER="$1" "$build/bin/Orvex" > /dev/null 2>&1 &
  program=$!
  pids+=("$program")
  measure "$program" "$xserver"
  kill "$program" "$xserver" 2> /dev/null || true
  wait "$program" "$xserver" 2> /dev/null || true
}

echo "over $seconds s of the title (from ${lead} s after start):"
echo "  headless chain (dvdplay --sound null): $chain_cpu s CPU"
for renderer in gl cpu; do
  read -r program_cpu xserver_cpu < <(run_program "$renderer")
  echo "  program in its window, $renderer renderer: $program_cpu s CPU (its X server: $xserver_cpu s)"
  awk -v p="$program_cpu" -v c="$chain_cpu" -v x="$xserver_cpu" 'BEGIN {
    printf "    ratio program / chain: %.2f (goal <= 1.5); with the X server: %.2f\n", p / c, (p + x) / c }'
done
