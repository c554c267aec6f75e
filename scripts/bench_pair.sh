#!/bin/sh
# Times two spinrip binaries on the same dumps, run by turns so that both
# meet the same machine load: a worn 16 x 256 disk (80 x 2, 5 revolutions,
# the dump of bench_e2e.sh) and a disk of blank sides (40 x 2, every
# sector left out, so that every encoding a writer holds is tried on every
# side). Prints the best wall time of each and new/old, per dump, for the
# default conversion to UDI.
#
# Usage: scripts/bench_pair.sh OLD_BINARY NEW_BINARY [build-dir] [runs]
set -e
if [ $# -lt 2 ]; then
    echo "usage: $0 OLD_BINARY NEW_BINARY [build-dir] [runs]" >&2
    exit 2
fi
old="$(realpath "$1")"
new="$(realpath "$2")"
cd "$(dirname "$0")/.."
build="${3:-build}"
runs="${4:-11}"
cmake --build "$build" -j 2 --target spinrip_mkdisk >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
mkdisk="$build/tools/spinrip_mkdisk"
"$mkdisk" -t 80 -s 2 -r 5 -j 60 -e 0.8 -S 7 "$work/mfm.kvt" >/dev/null
missing=""
for t in $(seq 0 39); do for s in 0 1; do for r in $(seq 1 16); do
    missing="$missing --missing $t:$s:$r"
done; done; done
# shellcheck disable=SC2086
"$mkdisk" -t 40 -s 2 -r 5 -j 60 -S 7 $missing "$work/blank.kvt" >/dev/null

seconds() {
    start=$(date +%s.%N)
    "$1" -O "$work/out.udi" "$2" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$start $end" | awk '{print $2 - $1}'
}

for dump in mfm blank; do
    best_old=999
    best_new=999
    for i in $(seq "$runs"); do
        t=$(seconds "$old" "$work/$dump.kvt")
        best_old=$(echo "$t $best_old" | awk '{print ($1 < $2) ? $1 : $2}')
        t=$(seconds "$new" "$work/$dump.kvt")
        best_new=$(echo "$t $best_new" | awk '{print ($1 < $2) ? $1 : $2}')
    done
    echo "$dump: old ${best_old} s, new ${best_new} s, new/old $(echo "$best_new $best_old" | awk '{printf "%.2f", $1 / $2}')"
done
