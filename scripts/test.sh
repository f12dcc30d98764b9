#!/usr/bin/env bash
# Sets up, builds and runs every test. GUI and host tests need a display, so
# the whole suite runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/format.sh --check
bash scripts/build.sh
build_dir="${VORL_BUILD_DIR:-build}"
xvfb-run -a -s "-screen 0 1920x1200x24" \
    ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 600

# The DSP in its portable form, sanitizer runs, fuzzing for a bounded time,
# and a simulated hour of soak.
bash scripts/portable.sh
bash scripts/sanitizers.sh
bash scripts/fuzz.sh
VORL_SOAK_BUILD_DIR="$build_dir" bash scripts/soak.sh
