#!/usr/bin/env bash
# Runs the soak tests for a full simulated hour per configuration (44.1, 48
# and 96 kHz, mono and stereo, through VorlProcessor::processBlock), the six
# configurations in parallel. Uses an existing build tree when given one.
#   VORL_SOAK_BUILD_DIR   build tree (default build-soak, configured if absent)
#   VORL_SOAK_SECONDS     simulated seconds per configuration (default 3600)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${VORL_SOAK_BUILD_DIR:-build-soak}"
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORL_BUILD_BENCH=OFF >/dev/null
fi
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake --build "$build_dir" --parallel "$jobs" --target test_soak_processor
start=$(date +%s)
status=0
VORL_SOAK_SECONDS="${VORL_SOAK_SECONDS:-3600}" \
    ctest --test-dir "$build_dir" -L soak --output-on-failure --verbose --parallel "$(nproc)" --timeout 3000 \
    >"$build_dir/soak.log" 2>&1 || status=$?
grep -E '\[soak\]|Failure|tests passed|tests failed' "$build_dir/soak.log" || true
[ "$status" -eq 0 ] || tail -n 80 "$build_dir/soak.log"
echo "soak: $(( $(date +%s) - start )) s wall clock"
exit "$status"
