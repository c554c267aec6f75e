#!/bin/sh
# Builds everything from scratch in build/ (or $1) and runs every test.
# Extra CMake settings can be passed in SPINRIP_CMAKE_FLAGS.
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh --tests
build="${1:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release $SPINRIP_CMAKE_FLAGS >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
