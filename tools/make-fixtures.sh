#!/usr/bin/env bash
# Makes the test media with third-party tools into the folder given (default
# fixtures/). Each maker under tools/fixtures/ writes its own files (its own
# folder, its own temporary folders) and is skipped when its outputs are newer
# than the maker script and the shared helpers in tools/fixtures/lib/. The
# makers run side by side, as many at a time as there are processors; each
# one's output is shown when it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "${1:-$here/../fixtures}" && cd "${1:-$here/../fixtures}" && pwd)
shopt -s nullglob
jobs=$(nproc)

make_one() {
  local name=$1 maker=$2 log="$out/.$1.log"
  if bash "$maker" "$out" > "$log" 2>&1; then
    touch "$out/.$name.done"
    echo "fixtures: $name"
    cat "$log"
  else
    echo "fixtures: $name FAILED" >&2
    cat "$log" >&2
    return 1
  fi
}

failed=0
running=0
for maker in "$here"/fixtures/*.sh; do
  name=$(basename "$maker" .sh)
  stamp="$out/.$name.done"
  fresh=1
  for dep in "$maker" "$here"/fixtures/lib/*.sh; do
    [ -f "$stamp" ] && [ "$stamp" -nt "$dep" ] || fresh=0
  done
  [ $fresh -eq 1 ] && continue
  rm -f "$stamp"
  if [ $running -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  make_one "$name" "$maker" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
