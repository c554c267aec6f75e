#!/bin/sh
# The worst cases of whole conversions: every reader's input, hostile and
# ordinary, into every writer under the options that change the work. Prints
#   1. the worst CPU time per input MB, an input of 1 MB or less counted
#      as 1 MB, so that no small input may cost more than 1 s  (target <= 1 s)
#   2. the worst peak memory against the input plus an allowance
#      (16 MiB for KVT, 24 MiB for every other reader)        (target <= 1)
# each with the case that gives it, and the worst case of every reader.
# A conversion that refuses its input (exit 1) counts as much as one that
# writes: what it cost until it gave up is what a user pays.
#
# The inputs: the costliest small KVT dumps (spinrip_mkhostile: long empty
# revolutions, the most records a megabyte holds, sparse revolutions) and an
# HxC MFM image of cells that are all transitions; a PC 720K disk of the
# test encoder as KVT, SCP, KryoFlux streams, HxC MFM, HFE and, written by
# spinrip, as IMG, DSK and UDI; a TR-DOS disk as TRD; an Amiga disk as ADF.
#
# Usage: scripts/bench_worst.sh [build-dir] [runs]   (defaults: build, 1; the
#        median of runs is taken for each case)
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-1}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j 2 --target spinrip spinrip_mkdisk spinrip_mkhostile spinrip_pairs >/dev/null

spinrip="$(realpath "$build/spinrip")"
mkdisk="$build/tools/spinrip_mkdisk"
mkhostile="$build/tools/spinrip_mkhostile"
pairs_tool="$build/tools/spinrip_pairs"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
in="$work/inputs"
mkdir "$in" "$in/streams"

"$mkhostile" 500 "$in/empty500.kvt"
"$mkhostile" 600 "$in/empty600.kvt"
"$mkhostile" --records "$in/records.kvt"
"$mkhostile" --sparse "$in/sparse.kvt"
"$mkhostile" --transitions "$in/transitions.mfm"
pc="-t 80 -s 2 -l 9x512 -S 7 -j 60 -e 0.8 --bad-data 10:0:5 --missing 20:1:9 --deleted 2:0:3"
for output in pc.kvt pc.scp streams/ pc.mfm pc.hfe; do
    revolutions=3
    case "$output" in *.kvt) revolutions=5 ;; *.mfm | *.hfe) revolutions=1 ;; esac
    # shellcheck disable=SC2086
    "$mkdisk" $pc -r "$revolutions" "$in/$output" >/dev/null
done
"$mkdisk" -t 80 -s 2 -r 2 -S 8 --bad-data 4:1:2 "$in/trdos.kvt" >/dev/null
"$mkdisk" -t 80 -s 2 -r 2 -S 9 --amiga --bad-data 6:0:3 "$in/amiga.kvt" >/dev/null
for format in img dsk udi; do
    "$spinrip" --quiet --merge -o "$format" -O "$in/pc.$format" "$in/pc.kvt" >/dev/null 2>&1
done
"$spinrip" --quiet --merge -o trd -O "$in/trdos.trd" "$in/trdos.kvt" >/dev/null 2>&1
"$spinrip" --quiet --merge -o adf -O "$in/amiga.adf" "$in/amiga.kvt" >/dev/null 2>&1
rm "$in/trdos.kvt" "$in/amiga.kvt"

size_of() { du -b "$1" | cut -f1; }
results="$work/results"
: >"$results"
for input in "$in"/*.kvt "$in"/*.scp "$in/streams" "$in"/*.mfm "$in"/*.hfe "$in"/*.adf "$in"/*.img "$in"/*.dsk \
    "$in"/*.trd "$in"/*.udi; do
    if [ -d "$input" ]; then
        size=$(du -bc "$input"/* | tail -1 | cut -f1)
        reader=KryoFlux
    else
        size=$(size_of "$input")
        case "$input" in
        *.kvt) reader=KVT ;; *.scp) reader=SCP ;; *.mfm) reader="HxC MFM" ;; *.hfe) reader=HFE ;;
        *.adf) reader=ADF ;; *.img) reader=IMG ;; *.dsk) reader=DSK ;; *.trd) reader=TRD ;; *.udi) reader=UDI ;;
        esac
    fi
    allowance=24
    [ "$reader" = KVT ] && allowance=16
    # Random sectors have no signature for an ADF to be known by.
    input_format=""
    [ "$reader" = ADF ] && input_format="-i adf"
    for writer in udi img trd dsk adf hfe scp; do
        for options in "" "--merge" "--pll --merge" "--report $work/report.html"; do
            # The exit status is left out: a refusal is a result too.
            # shellcheck disable=SC2086
            result=$("$pairs_tool" "$runs" sh -c '"$0" "$@" >/dev/null 2>&1; exit 0' "$spinrip" $options \
                -o "$writer" -O "$work/out.$writer" $input_format "$input" -- true)
            echo "$result" | awk -v s="$size" -v a="$allowance" -v r="$reader" \
                -v c="${input##*/} -o $writer ${options:-(defaults)}" '{
                mb = s / 1000000; if (mb < 1) mb = 1
                printf "%s\t%.4f\t%.4f\t%.1f\t%s\n", r, $1 / mb, $6 * 1024 / (s + a * 1048576), $6 / 1024, c }' \
                >>"$results"
        done
    done
done

echo "Worst case of each reader (CPU s per input MB, peak against input + allowance, peak MiB):"
awk -F '\t' '{
    if (!($1 in cpu) || $2 > cpu[$1]) { cpu[$1] = $2; cpuCase[$1] = $5 }
    if (!($1 in mem) || $3 > mem[$1]) { mem[$1] = $3; memCase[$1] = $5; mib[$1] = $4 }
} END {
    for (r in cpu) printf "  %-8s %6.3f s/MB (%s); %5.3f x, %.1f MiB (%s)\n", r, cpu[r], cpuCase[r], mem[r], mib[r], memCase[r]
}' "$results" | sort
# The SCP writer holds its whole image, two bytes a flux transition and
# more for long intervals, which may be far larger than its input: its
# figure is given apart.
awk -F '\t' '
    $2 > cpu { cpu = $2; cpuCase = $1 ": " $5 }
    $5 !~ / -o scp / && $3 > mem { mem = $3; memCase = $1 ": " $5; mib = $4 }
    $5 ~ / -o scp / && $3 > scp { scp = $3; scpCase = $1 ": " $5; scpMib = $4 }
    END {
        printf "1. worst CPU per input MB:    %6.3f s (%s), target <= 1: %s\n", cpu, cpuCase, (cpu <= 1 ? "met" : "NOT met")
        printf "2. worst peak memory:         %6.3f x (input + allowance), %.1f MiB (%s), target <= 1: %s\n",
            mem, mib, memCase, (mem <= 1 ? "met" : "NOT met")
        printf "   with -o scp:               %6.3f x (input + allowance), %.1f MiB (%s), target <= 1: %s\n",
            scp, scpMib, scpCase, (scp <= 1 ? "met" : "NOT met")
    }' "$results"
