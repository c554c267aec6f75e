#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a while on its corpus.
#   scripts/fuzz.sh [seconds-per-target] [target...]
# Corpora grow in build-fuzz/corpus/<target>, starting from the generated
# seeds and the minimised corpus kept in fuzz/corpus/<target>; crashes are
# kept in build-fuzz/artifacts/. Exits non-zero when any target finds a
# fault.
set -e
cd "$(dirname "$0")/.."
seconds="${1:-600}"
[ $# -gt 0 ] && shift
./scripts/setup.sh
missing=""
for package in clang libclang-rt-14-dev; do
    dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

build=build-fuzz
CXX=clang++ cmake -S . -B "$build" -DSPINRIP_FUZZ=ON -DSPINRIP_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

targets="$*"
[ -n "$targets" ] || targets=$(cd "$build/fuzz" && ls *_fuzz)
if [ -x "$build/tools/spinrip_fuzzseeds" ]; then
    "$build/tools/spinrip_fuzzseeds" "$build/seeds"
fi
mkdir -p "$build/artifacts"
status=0
for target in $targets; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    [ -d "$build/seeds/$target" ] && cp -n "$build/seeds/$target"/* "$corpus"/ 2>/dev/null || true
    [ -d "fuzz/corpus/$target" ] && cp -n "fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
    echo "== $target: ${seconds}s"
    log="$build/$target.log"
    if ! "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=512 \
        -timeout=20 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        >"$log" 2>&1; then
        status=1
        echo "!! $target found a fault:"
        grep -E "ERROR|SUMMARY|Test unit written" "$log" | head -5
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" | tr '\n' ' '
    grep -E "^#[0-9]+.*(DONE|pulse|NEW|REDUCE)" "$log" | tail -1
done
exit $status
