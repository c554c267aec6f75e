#!/bin/sh
# How many sectors each way of converting recovers, and what it costs: on
# generated 80-track double-sided disks of 16 x 256 sectors, 5 revolutions,
# recorded by marginal drives, every option set is run, the written image
# is read back as a disk controller reads it (spinrip_udicount: sectors
# whose ID and data a controller finds and reads with good CRCs, and of
# those the ones holding exactly the bytes written) and by an emulator's own
# floppy controller (fusecheck, when it can be built here), beside the
# readable sectors that spinrip's report counts; and the best time of
# several runs is set against the time of the default conversion of the
# same dump.
#
# Usage: scripts/bench_image_recovery.sh [build-dir] [runs]   (defaults: build, 3)
# SPINRIP_BENCH_JITTERS lists the jitters (ns) of the worn disks, 3% slow with
# 1.2% wow and 100 ns peak shift (default: 200 220 240 260 280).
# SPINRIP_FUSECHECK_DIR is fusecheck's folder (default ../shared/tools/fusecheck).
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-3}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j 2 --target spinrip spinrip_mkdisk spinrip_udicount >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
seed=1

. ./scripts/best_of.sh

# The emulator's count is "-" where fusecheck cannot be built (its build
# needs root for the packages and the network for the source, once).
fusecheck="${SPINRIP_FUSECHECK_DIR:-../shared/tools/fusecheck}"
fuse_driver=""
if [ -x "$fusecheck/build.sh" ]; then
    fuse_driver=$("$fusecheck/build.sh" "$build/fusecheck" 2>/dev/null) || fuse_driver=""
fi
if [ -z "$fuse_driver" ]; then echo "fusecheck cannot be built here: no emulator counts"; fi
fuse_count() {
    if [ -z "$fuse_driver" ]; then echo -; return; fi
    "$fusecheck/fusecheck" --driver "$fuse_driver" "$1" | awk '/^fuse: readable/ { n = $3 } END { print (n == "" ? "-" : n) }'
}

# One row: the options, the readable sectors the report counts, the sectors
# read back (by spinrip_udicount, as written, by the emulator), the time and
# its ratio to the default conversion of the same dump ($default_ns).
measure() {
    dump="$1"
    shift
    label="${*:-(default)}"
    if ! "$build/spinrip" "$@" --report "$work/report.json" -O "$work/image.udi" "$dump" >/dev/null 2>&1; then
        printf '  %-28s conversion failed\n' "$label"
        return
    fi
    # The totals close the report, so the last count is theirs.
    counted=$(grep -o '"readableSectors": [0-9]*' "$work/report.json" | tail -n 1 | awk '{print $2}')
    counts=$("$build/tools/spinrip_udicount" -S "$seed" "$work/image.udi")
    readable=$(echo "$counts" | awk '{print $2}')
    matching=$(echo "$counts" | awk '{print $4}')
    fuse=$(fuse_count "$work/image.udi")
    ns=$(best_of "$build/spinrip" "$@" -O "$work/image.udi" "$dump")
    if [ -z "$*" ]; then default_ns=$ns; fi
    awk -v l="$label" -v c="$counted" -v r="$readable" -v m="$matching" -v f="$fuse" -v t="$ns" -v d="$default_ns" \
        'BEGIN { printf "  %-24s %4d counted %4d read back %4d as written %4s by Fuse of 2560  %6.3f s  %5.2f x default\n",
                 l, c, r, m, f, t / 1e9, t / d }'
}

# A disk recorded with the given jitter, speed error, wow and peak shift.
disk() {
    "$build/tools/spinrip_mkdisk" -t 80 -s 2 -r 5 -S "$seed" -j "$1" -e "$2" -w "$3" -p "$4" "$work/disk.kvt" >/dev/null
    echo "Disk: jitter $1 ns, speed error $2%, wow $3%, peak shift $4 ns, 80 x 2 x 16 x 256, 5 revolutions"
}

disk 150 -1.5 0.8 60
measure "$work/disk.kvt"
measure "$work/disk.kvt" --best-revolution
measure "$work/disk.kvt" --merge

jitters="${SPINRIP_BENCH_JITTERS:-200 220 240 260 280}"
for jitter in $jitters; do
    echo
    disk "$jitter" -3 1.2 100
    measure "$work/disk.kvt"
    if [ "$jitter" = 200 ]; then measure "$work/disk.kvt" --merge; fi
    measure "$work/disk.kvt" --pll
    measure "$work/disk.kvt" --pll --merge
done
