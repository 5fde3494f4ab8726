#!/usr/bin/env bash
# Makes the test media with third-party tools into the folder given (default
# fixtures/). Each maker under tools/fixtures/ writes its own files and is
# skipped when its outputs are newer than the maker script and the shared
# helpers in tools/fixtures/lib/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "${1:-$here/../fixtures}" && cd "${1:-$here/../fixtures}" && pwd)
shopt -s nullglob
for maker in "$here"/fixtures/*.sh; do
  name=$(basename "$maker" .sh)
  stamp="$out/.$name.done"
  fresh=1
  for dep in "$maker" "$here"/fixtures/lib/*.sh; do
    [ -f "$stamp" ] && [ "$stamp" -nt "$dep" ] || fresh=0
  done
  [ $fresh -eq 1 ] && continue
  echo "fixtures: $name"
  bash "$maker" "$out"
  touch "$stamp"
done
