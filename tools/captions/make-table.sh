#!/usr/bin/env bash
# make-table.sh [BUILD_DIR]: remakes Dlls/Pictor/captions/ReferenceTable.cpp.
# Renders every reference class with spumux in DejaVu Sans (set 1) and
# DejaVu Serif (set 2), regular and bold (the two groups of each set), at
# 24, 28 and 32 px, and averages the recognition's own zone features per
# class (caption_table_maker, built in BUILD_DIR, default build/release).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
cmake --build "$build" --target caption_table_maker > /dev/null
fonts=/usr/share/fonts/truetype/dejavu
# Renderings are kept in the build folder and made again only when missing.
work="$build/caption-renderings"
mkdir -p "$work"
# The classes in table order, one a line; the blank class is left out and
# the pair codes are written as their two letters.
classes="acemnorsuvwxzacemnorsuvwxzbdfhikltbdfhikltABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ112233445566778899gpqygpqy!!??[]jj%\$"
for ((i = 0; i < ${#classes}; i++)); do printf '%s\n' "${classes:i:1}"; done > "$work/classes.txt"
printf '%s\n' ct rt ry TV rw fl rv tw tt ty ff Ex EY EW EV >> "$work/classes.txt"
args=()
for set in 1 2; do
  for group in 1 2; do
    case $set$group in
      11) font=DejaVuSans.ttf ;; 12) font=DejaVuSans-Bold.ttf ;;
      21) font=DejaVuSerif.ttf ;; 22) font=DejaVuSerif-Bold.ttf ;;
    esac
    for size in 24 28 32; do
      out="$work/$set-$group-$size.mpg"
      [ -s "$out" ] && [ "$out" -nt "$here/render-subtitles.sh" ] ||
        "$here/render-subtitles.sh" "$fonts/$font" "$size" "$work/classes.txt" "$out"
      args+=("$set:$group:$out")
    done
  done
done
"$build/bin/caption_table_maker" "$root/Dlls/Pictor/captions/ReferenceTable.cpp" "${args[@]}"
echo "wrote Dlls/Pictor/captions/ReferenceTable.cpp"
