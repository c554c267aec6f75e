#!/bin/sh
# Runs two spinrip binaries on the same dumps with the same options and
# compares everything they give: the image bytes, the JSON report, standard
# output, standard error and the exit status. The dumps are read as flux
# and, written by the old binary into every image format, as images too. For checking that a change
# meant to keep the output leaves every byte of it as it was.
#
# Usage: scripts/compare_outputs.sh OLD_BINARY NEW_BINARY [build-dir]
#
# The dumps are generated into a temporary folder with the build's
# spinrip_mkdisk (build-dir defaults to build): the demo disk of
# scripts/demo.sh and a few worn disks (3% slow, 1.2% wow, 100 ns peak
# shift, rising jitter). The sample captures in ../shared/samples are added
# when that folder exists. Prints one line per case and exits non-zero when
# any case differs.
set -e
if [ $# -lt 2 ]; then
    echo "usage: $0 OLD_BINARY NEW_BINARY [build-dir]" >&2
    exit 2
fi
old="$(realpath "$1")"
new="$(realpath "$2")"
cd "$(dirname "$0")/.."
build="${3:-build}"
samples="$(realpath -m ../shared/samples)"

mkdisk="$build/tools/spinrip_mkdisk"
if [ ! -x "$mkdisk" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$build" -j 2 --target spinrip_mkdisk >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/inputs" "$work/old" "$work/new"

echo "Generating dumps..."
"$mkdisk" --tracks 80 --sides 2 --layout 16x256 --revolutions 5 \
    --jitter-ns 60 --speed-error -0.5 --wow 0.5 --peak-shift 50 --seed 1 \
    --bad-data 3:0:5 --missing 10:1:7 --deleted 0:0:9 --wrong-cylinder 20:0:3:21 \
    "$work/inputs/demo.kvt" >/dev/null
for jitter in 200 240 280; do
    "$mkdisk" -t 40 -s 2 -r 5 -S "$jitter" -j "$jitter" -e -3 -w 1.2 -p 100 \
        "$work/inputs/worn-$jitter.kvt" >/dev/null
done

differences=0
cases=0

# run LABEL ARGS...: both binaries, each in a folder of its own so that the
# relative output names are the same, then every output compared.
run() {
    label="$1"
    shift
    for side in old new; do
        binary="$old"
        [ "$side" = new ] && binary="$new"
        dir="$work/$side"
        rm -f "$dir"/*
        status=0
        (cd "$dir" && "$binary" -O image.udi --report report.json "$@" >stdout 2>stderr) || status=$?
        echo "$status" >"$dir/status"
    done
    what=""
    for file in image.udi report.json stdout stderr status; do
        if [ -e "$work/old/$file" ] || [ -e "$work/new/$file" ]; then
            if ! cmp -s "$work/old/$file" "$work/new/$file"; then what="$what $file"; fi
        fi
    done
    cases=$((cases + 1))
    if [ -n "$what" ]; then
        differences=$((differences + 1))
        echo "DIFFERS ($what ) $label"
    else
        echo "same    $label"
    fi
}

# Every option set on one input (the input arguments given after the label).
run_all() {
    name="$1"
    shift
    run "$name" "$@"
    run "$name --merge" --merge "$@"
    run "$name --pll" --pll "$@"
    run "$name --pll --merge" --pll --merge "$@"
    run "$name --auto-window" --auto-window "$@"
    run "$name --best-revolution" --best-revolution "$@"
    run "$name -r 0" -r 0 "$@"
}

run_all demo "$work/inputs/demo.kvt"
for jitter in 200 240 280; do
    run_all "worn $jitter ns" "$work/inputs/worn-$jitter.kvt"
done

# Images as input: the demo disk, an HD disk and an Amiga disk written by
# the old binary in every image format, and the cells of one revolution
# written by spinrip_mkdisk; each read back into every writer.
"$mkdisk" -t 80 -s 2 -l hd18x512 -r 2 -S 3 --bad-data 5:1:4 "$work/inputs/hd.kvt" >/dev/null
"$mkdisk" -t 80 -s 2 --amiga -r 2 -S 4 --bad-data 7:0:3 "$work/inputs/amiga.kvt" >/dev/null
"$mkdisk" -t 40 -s 2 -r 1 --deleted 0:0:9 --bad-data 3:1:2 "$work/inputs/cells.mfm" >/dev/null
"$mkdisk" -t 40 -s 2 -r 1 --deleted 0:0:9 --bad-data 3:1:2 "$work/inputs/cells.hfe" >/dev/null
for format in img trd dsk udi hfe hfe3; do
    "$old" --quiet -o "$format" -O "$work/inputs/demo-$format.$format" --merge "$work/inputs/demo.kvt" >/dev/null 2>&1 || true
done
"$old" --quiet -o img -O "$work/inputs/hd.img" -w 0.000001 --merge "$work/inputs/hd.kvt" >/dev/null 2>&1 || true
"$old" --quiet -o adf -O "$work/inputs/amiga.adf" --merge "$work/inputs/amiga.kvt" >/dev/null 2>&1 || true
for image in "$work"/inputs/demo-*.* "$work/inputs/hd.img" "$work/inputs/amiga.adf" "$work/inputs/cells.mfm" \
    "$work/inputs/cells.hfe"; do
    [ -e "$image" ] || continue
    name="${image##*/}"
    input_format=""
    case "$name" in *.trd) input_format="-i trd" ;; *.img) input_format="-i img" ;; *.hfe3) input_format="-i hfe" ;;
        *.adf) input_format="-i adf" ;; esac
    for writer in udi img trd dsk adf hfe hfe3 scp; do
        # shellcheck disable=SC2086
        run "$name -o $writer" $input_format -o "$writer" "$image"
        # shellcheck disable=SC2086
        run "$name -o $writer --merge" $input_format -o "$writer" --merge "$image"
    done
    # shellcheck disable=SC2086
    run "$name --pll --merge --report" $input_format --pll --merge "$image"
    # shellcheck disable=SC2086
    run "$name -f 13000000" $input_format -f 13000000 "$image"
    # shellcheck disable=SC2086
    run "$name -r 1" $input_format -r 1 "$image"
done

if [ -d "$samples" ]; then
    for dump in "$samples"/*/*.kvt; do
        run_all "${dump#"$samples"/}" "$dump"
    done
    run_all "pc1440-hd/cyl0.kvt -w 0.000001" -w 0.000001 "$samples/pc1440-hd/cyl0.kvt"
    run_all "scp-trdos/trdos-c0-3.scp" "$samples/scp-trdos/trdos-c0-3.scp"
    run_all "kryoflux-cpc/*.raw" "$samples"/kryoflux-cpc/*.raw
else
    echo "(no sample captures in $samples: skipped)"
fi

echo "$cases cases, $differences differing"
[ "$differences" -eq 0 ]
