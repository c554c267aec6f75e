#!/bin/sh
# Recovery study of the flux-to-cell conversions on generated 80-track
# double-sided disks of 16 sectors of 256 bytes, 5 revolutions, 3% slow with
# 1.2% wow and 100 ns peak shift, at rising timing jitter: sectors read with
# the right data, a good CRC and the sync bytes a controller needs (so that
# the revolution, written as read, holds them readable) by the fixed window,
# by the adaptive clock
# with its default settings and with each candidate setting, per revolution,
# in any revolution, and in any revolution of any candidate so far. Then the
# speed of the adaptive clock beside the fixed window.
#   scripts/bench_recovery.sh [jitter-ns...]   (default: 200 220 240 260 280)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSPINRIP_BENCH=ON -DSPINRIP_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target spinrip_recovery pll_bench >/dev/null
jitters="${*:-200 220 240 260 280}"
for jitter in $jitters; do
    ./build-bench/tools/spinrip_recovery --jitter-ns "$jitter" --speed-error -3 --wow 1.2 --peak-shift 100
    echo
done
./build-bench/bench/pll_bench
