#!/bin/sh
# Builds the decoder benchmark in build-bench/ (Release) and runs it; extra
# arguments go to the benchmark (e.g. --benchmark_filter=Decode).
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSPINRIP_BENCH=ON -DSPINRIP_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target decoder_bench
./build-bench/bench/decoder_bench "$@"
