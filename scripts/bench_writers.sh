#!/bin/sh
# What each image writer adds to a conversion: the same whole-disk dump
# (80 tracks, 2 sides, 5 revolutions of a 16 x 256 disk with jitter, speed
# error, a bad data CRC, a missing sector and a misnumbered one) converted
# to IMG, TRD and DSK, each in CPU-time pairs against the same conversion to
# UDI. Then the extended DSK's worst case, a bad data CRC on every side: it
# reads every revolution of such a side again to keep each distinct read of
# a weak sector, where UDI reads only the revolution it writes. Last, the
# same disk in the Amiga's track format converted to ADF against UDI: the
# ADF writer decodes every side for Amiga sectors besides framing it. Then
# HFE (both versions) and SCP against UDI: HFE keeps each side's cells, its
# third version also reads every revolution of a side with a bad sector for
# weak ones, and SCP stores every revolution, so it also reads them all; it
# is timed as well against UDI on a dump of one revolution, where both read
# the same, and against UDI --best-revolution, which reads every revolution
# too.
#
# Usage: scripts/bench_writers.sh [build-dir] [pairs]   (defaults: build, 9)
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
pairs="${2:-9}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j 2 --target spinrip spinrip_mkdisk spinrip_pairs >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
disk="-t 80 -s 2 -r 5 -j 60 -e 0.8 -S 7"
"$build/tools/spinrip_mkdisk" $disk --bad-data 10:0:5 --missing 20:1:9 --wrong-cylinder 30:0:3:31 \
    "$work/disk.kvt" >/dev/null
every=""
track=0
while [ "$track" -lt 80 ]; do
    every="$every --bad-data $track:0:3 --bad-data $track:1:3"
    track=$((track + 1))
done
"$build/tools/spinrip_mkdisk" $disk $every "$work/bad.kvt" >/dev/null
"$build/tools/spinrip_mkdisk" $disk --amiga --bad-data 10:0:5 --missing 20:1:9 --wrong-cylinder 30:0:3:31 \
    "$work/amiga.kvt" >/dev/null

pair() {  # label dump extension [options...]
    label="$1" dump="$2" extension="$3"
    shift 3
    "$build/tools/spinrip_pairs" "$pairs" "$build/spinrip" "$@" -O "$work/out.$extension" "$dump" -- \
        "$build/spinrip" "$@" -O "$work/out.udi" "$dump" |
        awk -v label="$label" '{ printf "%-40s %.3f x UDI (min %.3f, max %.3f); %.3f s against %.3f s\n", label, $3, $4, $5, $1, $2 }'
}

echo "CPU time of the conversion to each format over the same conversion to UDI, median of $pairs pairs:"
for extension in img trd dsk; do
    pair "$extension" "$work/disk.kvt" "$extension"
    pair "$extension --merge" "$work/disk.kvt" "$extension" --merge
done
pair "dsk, a bad sector on every side" "$work/bad.kvt" dsk
pair "dsk --merge, a bad sector on every side" "$work/bad.kvt" dsk --merge
pair "adf, an Amiga disk" "$work/amiga.kvt" adf
pair "adf --merge, an Amiga disk" "$work/amiga.kvt" adf --merge
"$build/tools/spinrip_mkdisk" -t 80 -s 2 -r 1 -j 60 -e 0.8 -S 7 --bad-data 10:0:5 "$work/one.kvt" >/dev/null
for extension in hfe scp; do
    pair "$extension" "$work/disk.kvt" "$extension"
done
"$build/tools/spinrip_pairs" "$pairs" "$build/spinrip" -o hfe3 -O "$work/out.hfe" "$work/disk.kvt" -- \
    "$build/spinrip" -O "$work/out.udi" "$work/disk.kvt" |
    awk '{ printf "%-40s %.3f x UDI (min %.3f, max %.3f); %.3f s against %.3f s\n", "hfe3", $3, $4, $5, $1, $2 }'
pair "scp, a dump of one revolution" "$work/one.kvt" scp
"$build/tools/spinrip_pairs" "$pairs" "$build/spinrip" -O "$work/out.scp" "$work/disk.kvt" -- \
    "$build/spinrip" --best-revolution -O "$work/out.udi" "$work/disk.kvt" |
    awk '{ printf "%-40s %.3f x UDI --best-revolution (min %.3f, max %.3f); %.3f s against %.3f s\n", "scp", $3, $4, $5, $1, $2 }'
