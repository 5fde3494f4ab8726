#!/usr/bin/env bash
# Instructions to decode the bench files with Layerdec and mpg123, counted by
# callgrind (repeatable on a loaded machine). Each decoder's start-up is
# measured on the first 4 KiB of the file and subtracted. ffmpeg cannot run
# under valgrind (it executes rdtscp); LayerdecBench times it instead.
# Usage: count-instructions.sh <LayerdecBench binary> <fixtures folder> [copies]
set -euo pipefail
bench=$1
dir=$2/mpa
copies=${3:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() {  # instructions executed by the command
    valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "$@" >/dev/null 2>"$tmp/vg.log"
    grep -m1 -o 'Collected : [0-9]*' "$tmp/vg.log" | grep -o '[0-9]*'
}

printf '%-14s %8s %14s %14s %10s\n' file seconds Layerdec mpg123 vs-mpg123
for f in bench_192.mp3 bench_224.mp2; do
    ext=${f##*.}
    for ((i = 0; i < copies; ++i)); do cat "$dir/$f"; done >"$tmp/full.$ext"
    head -c 4096 "$dir/$f" >"$tmp/tiny.$ext"
    seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$tmp/full.$ext")
    declare -A net=()
    for who in layerdec mpg123; do
        total=0
        for part in full tiny; do
            file="$tmp/$part.$ext"
            case $who in
                layerdec) n=$(count "$bench" --decode "$file") ;;
                mpg123) n=$(count mpg123 -q -t "$file") ;;
            esac
            if [[ $part == full ]]; then total=$n; else total=$((total - n)); fi
        done
        net[$who]=$total
    done
    printf '%-14s %8.1f %14d %14d %10.2f\n' "$f" "$seconds" "${net[layerdec]}" "${net[mpg123]}" \
        "$(bc -l <<<"${net[mpg123]} / ${net[layerdec]}")"
done
echo "(vs-mpg123: instructions mpg123 needs per instruction Layerdec needs; above 1, Layerdec is ahead)"
