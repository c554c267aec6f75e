#!/bin/sh
# Times a whole-disk conversion: 80 tracks, 2 sides, 5 revolutions of a
# 16 x 256 disk with drive jitter and speed error (about 30 MB of flux),
# converted to a UDI image. Prints the best time of several runs, the best
# time of md5sum over the same dump (a floor: reading the input once), their
# ratio, and the peak memory of one conversion.
#
# Usage: scripts/bench_e2e.sh [build-dir] [runs]   (defaults: build, 5)
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-5}"

if [ ! -x /usr/bin/time ]; then
    echo "bench_e2e: /usr/bin/time is missing; run scripts/setup.sh" >&2
    exit 1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j 2 --target spinrip spinrip_mkdisk >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
dump="$work/disk.kvt"
image="$work/disk.udi"

"$build/tools/spinrip_mkdisk" -t 80 -s 2 -r 5 -j 60 -e 0.8 -S 7 \
    --bad-data 10:0:5 --missing 20:1:9 --wrong-cylinder 30:0:3:31 "$dump" >/dev/null
size=$(wc -c <"$dump")

. ./scripts/best_of.sh

# One warm-up of each, so both start with the dump in the page cache.
md5sum "$dump" >/dev/null
"$build/spinrip" -O "$image" "$dump" >/dev/null 2>&1 || {
    echo "bench_e2e: the conversion failed:" >&2
    "$build/spinrip" -O "$image" "$dump" >&2
    exit 1
}

convert_ns=$(best_of "$build/spinrip" -O "$image" "$dump")
md5_ns=$(best_of md5sum "$dump")
peak_kb=$(/usr/bin/time -v "$build/spinrip" -O "$image" "$dump" 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')

awk -v size="$size" -v image="$(wc -c <"$image")" -v conv="$convert_ns" -v md5="$md5_ns" \
    -v peak="$peak_kb" -v runs="$runs" 'BEGIN {
    printf "dump:        %.1f MB (80 tracks, 2 sides, 5 revolutions), image %.1f MB\n", size / 1e6, image / 1e6
    printf "conversion:  %.3f s (best of %d)\n", conv / 1e9, runs
    printf "md5sum:      %.3f s (best of %d)\n", md5 / 1e9, runs
    printf "ratio:       %.1f x md5sum\n", conv / md5
    printf "peak memory: %.1f MB (maximum resident set of one conversion; budget 1.2 x dump + 16 MiB = %.1f MB)\n", peak * 1024 / 1e6, (1.2 * size + 16 * 1048576) / 1e6
}'

# Peak memory on hostile bit windows: whatever the window asks for, memory
# stays within the dump plus a fixed allowance. These windows make every
# side need up to the decoder's cell bound, or revolutions too long to
# frame; the conversions are refused, and the peak is what matters here.
peak_of() {
    /usr/bin/time -v "$build/spinrip" "$@" -O "$work/hostile.udi" "$dump" 2>&1 >/dev/null |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}
allowance_mb=64
echo "hostile windows (allowance: dump + $allowance_mb MiB = $(awk -v s="$size" -v a="$allowance_mb" 'BEGIN { printf "%.1f", s / 1048576 + a }') MiB):"
for window in 0.000000015 0.00000002 0.0000001 1e-30; do
    for extra in "" "--merge" "--pll --merge"; do
        # shellcheck disable=SC2086
        kb=$(peak_of -w "$window" $extra)
        printf "  -w %-12s %-14s peak %.1f MiB\n" "$window" "$extra" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')"
    done
done
