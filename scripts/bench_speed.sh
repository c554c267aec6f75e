#!/bin/sh
# The speed and memory figures of whole conversions, all as ratios from one
# run. CPU time (user + system) is compared in pairs, conversion then
# md5sum of the same input, and each ratio is the median of the pairs'
# ratios, with their minimum and maximum:
#   1. default conversion of an 80 x 2 x 5 KVT dump       (target <= 0.25 x md5sum)
#   2. --merge on it, and --pll --merge                   (<= 1 x and <= 1.5 x)
#   3. the same disk (3 revolutions) as 160 KryoFlux
#      streams and as one SCP image, default, --merge
#      and --pll --merge                                  (<= 1.2 x the targets of 1
#                                                          and 2, x md5sum of the files)
#   4. the costliest inputs of at most 1 MB known here (long
#      empty revolutions; the most records a megabyte holds;
#      sparse revolutions of 16 million cells), under every
#      option and writer that changes the work: the
#      slowest median CPU time against one second        (<= 1)
#   5. the largest peak memory of the conversions of 1 to 3
#      against the input plus an allowance (16 MiB for
#      KVT, 24 MiB for SCP and KryoFlux)                 (<= 1);
#      the largest peak of 4 is printed too, in MiB; the JSON and
#      HTML reports of captures of nothing but ID fields (an
#      HxC MFM image of 1 MB, its tracks as 3 MB of KVT)
#      count in the largest peak
#   6. --scan of the dump of 1 against the conversion it
#      mirrors, default and --merge, paired             (<= 1)
#
# Usage: scripts/bench_speed.sh [build-dir] [pairs]   (defaults: build, 9)
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
pairs="${2:-9}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j 2 --target spinrip spinrip_mkdisk spinrip_mkhostile spinrip_pairs >/dev/null

spinrip="$build/spinrip"
pairs_tool="$build/tools/spinrip_pairs"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM

disk="-t 80 -s 2 -S 7 -j 60 -e 0.8 --bad-data 10:0:5 --missing 20:1:9"
# shellcheck disable=SC2086
"$build/tools/spinrip_mkdisk" $disk -r 5 --wrong-cylinder 30:0:3:31 "$work/disk.kvt" >/dev/null
# shellcheck disable=SC2086
"$build/tools/spinrip_mkdisk" $disk -r 3 "$work/disk.scp" >/dev/null
mkdir "$work/streams"
# shellcheck disable=SC2086
"$build/tools/spinrip_mkdisk" $disk -r 3 "$work/streams/" >/dev/null
"$build/tools/spinrip_mkhostile" 500 "$work/empty500.kvt"
"$build/tools/spinrip_mkhostile" 600 "$work/empty600.kvt"
"$build/tools/spinrip_mkhostile" --records "$work/records.kvt"
"$build/tools/spinrip_mkhostile" --sparse "$work/sparse.kvt"
"$build/tools/spinrip_mkhostile" --ids "$work/ids.mfm"
"$build/tools/spinrip_mkhostile" --ids "$work/ids.kvt"

size_of() { du -b "$1" | cut -f1; }
peak_worst=0
# check_peak KIB INPUT ALLOWANCE_MIB: keeps the worst ratio of peak memory
# to the input's size plus the allowance.
check_peak() {
    peak_worst=$(awk -v p="$1" -v s="$(size_of "$2")" -v a="$3" -v w="$peak_worst" \
        'BEGIN { r = p * 1024 / (s + a * 1048576); print (r > w ? r : w) }')
}

# figure LABEL TARGET INPUT ALLOWANCE_MIB OPTIONS...: one paired figure.
figure() {
    label="$1" target="$2" input="$3" allowance="$4"
    shift 4
    if [ -d "$input" ]; then
        result=$("$pairs_tool" "$pairs" "$spinrip" "$@" -O "$work/out.udi" "$input" -- sh -c 'md5sum "$0"/*' "$input")
    else
        result=$("$pairs_tool" "$pairs" "$spinrip" "$@" -O "$work/out.udi" "$input" -- md5sum "$input")
    fi
    echo "$result" | awk -v l="$label" -v t="$target" '{
        printf "%-34s %6.3f x md5sum (min %.3f, max %.3f), target <= %s: %s\n", l, $3, $4, $5, t, ($3 <= t ? "met" : "NOT met") }'
    check_peak "$(echo "$result" | cut -d' ' -f6)" "$input" "$allowance"
}

echo "CPU time, median of $pairs pairs against md5sum of the same input:"
figure "1. KVT 80x2x5, default" 0.25 "$work/disk.kvt" 16
figure "2. KVT 80x2x5, --merge" 1 "$work/disk.kvt" 16 --merge
figure "2. KVT 80x2x5, --pll --merge" 1.5 "$work/disk.kvt" 16 --pll --merge
figure "3. KryoFlux 160 streams, default" 0.3 "$work/streams" 24
figure "3. KryoFlux, --merge" 1.2 "$work/streams" 24 --merge
figure "3. KryoFlux, --pll --merge" 1.8 "$work/streams" 24 --pll --merge
figure "3. SCP 80x2x3, default" 0.3 "$work/disk.scp" 24
figure "3. SCP, --merge" 1.2 "$work/disk.scp" 24 --merge
figure "3. SCP, --pll --merge" 1.8 "$work/disk.scp" 24 --pll --merge

# Every option that changes what is converted or framed, on the dumps of
# long empty revolutions and on one of 50,000 tiny records; each figure is
# the median of three runs.
worst=0 worst_case="" hostile_peak=0
for input in empty500 empty600 records sparse; do
    for options in "" "--best-revolution" "--merge" "--pll --merge" "-r 255" "--auto-window --merge" \
        "--merge -o dsk" "--merge --report $work/report.json" "-o adf" "--merge -o adf" "--pll --merge -o adf" \
        "-o dsk" "--merge -o img" "--report $work/report.html" "--pll --merge --report $work/report.html" \
        "-o auto" "--merge -o auto" "--scan" "--scan --merge" "--scan --pll --merge"; do
        output="-O $work/hostile.out"
        case "$options" in --scan*) output="" ;; esac
        # shellcheck disable=SC2086
        result=$("$pairs_tool" 3 "$spinrip" $options $output "$work/$input.kvt" -- true)
        seconds=$(echo "$result" | cut -d' ' -f1)
        hostile_peak=$(echo "$result" | awk -v w="$hostile_peak" '{ print ($6 > w ? $6 : w) }')
        if awk -v s="$seconds" -v w="$worst" 'BEGIN { exit !(s > w) }'; then
            worst=$seconds worst_case="$input.kvt ${options:-(defaults)}"
        fi
    done
done
# A report holds every sector a capture names: the most there can be in
# a megabyte, each reader its own allowance.
for input in ids.mfm:24 ids.kvt:16; do
    for report in json html; do
        result=$("$pairs_tool" 1 "$spinrip" --report "$work/report.$report" -O "$work/hostile.out" \
            "$work/${input%:*}" -- true)
        check_peak "$(echo "$result" | cut -d' ' -f6)" "$work/${input%:*}" "${input#*:}"
    done
done
awk -v w="$worst" -v c="$worst_case" 'BEGIN {
    printf "4. inputs <= 1 MB, slowest:          %6.3f x 1 s CPU (%s), target <= 1: %s\n", w, c, (w <= 1 ? "met" : "NOT met") }'
awk -v w="$peak_worst" 'BEGIN {
    printf "5. peak memory, largest:             %6.3f x (input + allowance), target <= 1: %s\n", w, (w <= 1 ? "met" : "NOT met") }'
awk -v k="$hostile_peak" 'BEGIN { printf "   (the inputs of 4 peak at %.1f MiB at most)\n", k / 1024 }'

# scan OPTIONS...: the scan against the conversion with the same options.
scan() {
    "$pairs_tool" "$pairs" "$spinrip" --scan "$@" "$work/disk.kvt" -- "$spinrip" "$@" -O "$work/out.udi" "$work/disk.kvt" |
        awk -v l="6. --scan ${*:-(defaults)}" '{
        printf "%-34s %6.3f x its conversion (min %.3f, max %.3f), target <= 1: %s\n", l, $3, $4, $5, ($3 <= 1 ? "met" : "NOT met") }'
}
scan
scan --merge
