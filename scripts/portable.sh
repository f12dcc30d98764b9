#!/usr/bin/env bash
# Builds the engine and the effect chain with their vector code in its
# portable form only (no SSE2, no AVX2) in build-portable/ and runs their
# unit tests and the quick comparisons with the reference DSP: the portable
# form must compute the same bits as the one that ships on x86-64.
#   VORL_PORTABLE_JOBS   build parallelism (default: nproc, at most 4)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${VORL_PORTABLE_BUILD_DIR:-build-portable}"
jobs="${VORL_PORTABLE_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVORL_PORTABLE_LANES=ON -DVORL_BUILD_PLUGIN=OFF -DVORL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --parallel "$jobs"
ctest --test-dir "$build_dir" -LE slow --output-on-failure --parallel "$(nproc)" --timeout 600
