#!/bin/sh
# What a merge recovers beyond every single read, and what it costs: on
# generated 80-track double-sided disks of 16 x 256 sectors, 5 revolutions,
# 3% slow with 1.5% speed variation between revolutions, 1.2% wow and 100 ns
# peak shift, at rising jitter (three seeds at 300 ns), `--pll --merge` of
# two binaries (OLD, the one before, and NEW) is run on the same dump. Each
# written image is read back (spinrip_udicount: sectors a controller reads,
# and of those the ones holding exactly the bytes encoded; the difference is
# sectors with wrong data) and by an emulator's floppy controller
# (fusecheck, when it can be built here); the report's expected false
# acceptances are shown, and the CPU time of NEW against OLD, paired
# (farm-bench, median of the pairs), on the 300 ns disk. Then the marginal
# disk (150 ns, 1.5% slow, 1% variation, 0.8% wow, 60 ns peak shift, 3
# revolutions) with `--merge` and `--pll --merge`.
#
# Usage: scripts/bench_merge_recovery.sh OLD_BINARY [NEW_BINARY]   (NEW: build/spinrip)
# SPINRIP_BENCH_JITTERS: the jitters, ns (default 260 280 300 320 340);
# SPINRIP_BENCH_SEEDS_300: the seeds at 300 ns (default 1 2 3); other jitters use seed 1.
# SPINRIP_FUSECHECK_DIR is fusecheck's folder (default ../shared/tools/fusecheck).
set -e
cd "$(dirname "$0")/.."
old="$1"
new="${2:-build/spinrip}"
if [ -z "$old" ]; then
    echo "usage: $0 OLD_BINARY [NEW_BINARY]" >&2
    exit 2
fi
build=build
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j 2 --target spinrip spinrip_mkdisk spinrip_udicount >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM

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

# One row: the binary's label, then its options; the dump is $dump.
measure() {
    label="$1"
    binary="$2"
    shift 2
    if ! "$binary" "$@" --report "$work/report.json" -O "$work/image.udi" "$dump" >/dev/null 2>&1; then
        printf '  %-4s %-14s conversion failed\n' "$label" "$*"
        return
    fi
    counts=$("$build/tools/spinrip_udicount" -S "$seed" "$work/image.udi")
    readable=$(echo "$counts" | awk '{print $2}')
    matching=$(echo "$counts" | awk '{print $4}')
    fuse=$(fuse_count "$work/image.udi")
    risk=$(python3 -c 'import json,sys; t=json.load(open(sys.argv[1]))["totals"]; f=t.get("falseAcceptance"); print("-" if f is None else "%.4f (%d voted, %d corrected)" % (f["expected"], t["votedSectors"], t["correctedSectors"]))' "$work/report.json")
    printf '  %-4s %-14s %4d read back %4d as written %4d wrong %4s by Fuse of 2560   false acceptances %s\n' \
        "$label" "$*" "$readable" "$matching" "$((readable - matching))" "$fuse" "$risk"
}

disk() {
    "$build/tools/spinrip_mkdisk" -t 80 -s 2 -r "$6" -S "$seed" -j "$1" -e "$2" -v "$3" -w "$4" -p "$5" "$work/disk.kvt" >/dev/null
    dump="$work/disk.kvt"
    echo "Disk: jitter $1 ns, speed error $2%, variation $3%, wow $4%, peak shift $5 ns, $6 revolutions, seed $seed"
}

jitters="${SPINRIP_BENCH_JITTERS:-260 280 300 320 340}"
for jitter in $jitters; do
    seeds=1
    if [ "$jitter" = 300 ]; then seeds="${SPINRIP_BENCH_SEEDS_300:-1 2 3}"; fi
    for seed in $seeds; do
        disk "$jitter" -3 1.5 1.2 100 5
        measure old "$old" --pll --merge
        measure new "$new" --pll --merge
        if [ "$jitter" = 300 ] && [ "$seed" = 1 ] && command -v farm-bench >/dev/null; then
            farm-bench -n 5 --timeout 600 --vs "$old --pll --merge -O $work/old.udi $dump" -- \
                "$new" --pll --merge -O "$work/new.udi" "$dump" | grep -iE "ratio|cpu" || true
        fi
    done
done

seed=1
echo
disk 150 -1.5 1 0.8 60 3
measure old "$old" --merge
measure new "$new" --merge
measure old "$old" --pll --merge
measure new "$new" --pll --merge
