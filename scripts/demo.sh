#!/bin/sh
# Builds spinrip, generates a synthetic 80-track double-sided disk with a few
# damaged sectors, and converts it, so the analyser's report can be seen, and
# writes the HTML report of the disk beside the image.
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target spinrip spinrip_mkdisk
mkdir -p demo

run() {
    echo "+ $*"
    "$@"
}

run build/tools/spinrip_mkdisk --tracks 80 --sides 2 --layout 16x256 --revolutions 5 \
    --jitter-ns 60 --speed-error -0.5 --wow 0.5 --peak-shift 50 --seed 1 \
    --bad-data 3:0:5 --missing 10:1:7 --deleted 0:0:9 --wrong-cylinder 20:0:3:21 \
    demo/disk.kvt
run build/spinrip -O demo/disk.udi --report demo/disk.html demo/disk.kvt
echo "The report: $(pwd)/demo/disk.html"
