#!/usr/bin/env bash
# Builds and runs every DSP and plug-in benchmark: the full chain against the
# floor of its mathematical functions (bench_dsp), the processor's overhead
# and the instance cost (bench_processor), and the per-block spike run
# (bench_spikes, 10 minutes of audio). Arguments go to both benchmark programs,
# e.g. --benchmark_min_time=2 or --benchmark_format=json.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${VORL_BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORL_BUILD_TESTS=OFF > /dev/null
cmake --build "$build_dir" --parallel 4 --target bench_dsp bench_spikes bench_processor
"$build_dir/bench/bench_dsp" "$@"
"$build_dir/bench/bench_processor" "$@"
"$build_dir/bench/bench_spikes" "${VORL_SPIKE_MINUTES:-10}"
