#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/) and runs them, then builds them with ThreadSanitizer
# (build-tsan/) and runs the concurrency tests. Any report fails the run.
# The host-level tests, the install checks and the standalone window test need
# the plug-in binaries, which are not built here; test.sh runs them. The
# exhaustive tanh check is pure arithmetic over two billion floats, and the
# hour-long loop at 384 kHz repeats what its 8 kHz twin checks here: both run
# unsanitized only.
#   VORL_SANITIZER_JOBS   build parallelism (default: nproc, at most 4)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="${VORL_SANITIZER_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}"

configure() {
    local dir="$1" flags="$2"
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORL_BUILD_BENCH=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
}

run_ctest() {
    local dir="$1"; shift
    xvfb-run -a -s "-screen 0 1920x1200x24" \
        ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 900 "$@"
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize-recover=shift-base -fno-omit-frame-pointer"
# Only the test executables and what they run: the plug-in formats' shared
# libraries are not meant to carry a sanitizer runtime.
targets=$(ninja -C build-asan -t targets all | grep -oE '^(test_[A-Za-z0-9_]+|vorl-render|vorl_editor_states_png):' | tr -d ':' | sort -u)
# shellcheck disable=SC2086
cmake --build build-asan --parallel "$jobs" --target $targets
ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1" \
LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/sanitizers/ubsan.supp" \
VORL_SOAK_SECONDS="${VORL_SOAK_SECONDS:-20}" \
    run_ctest build-asan -LE "host|concurrency" -E "_NOT_BUILT|install_layout|installed_desktop_files|debian_package|standalone_window|ForEveryFloatBelow30|ForAnHourAt384kHz"

echo "== ThreadSanitizer"
configure build-tsan "-fsanitize=thread -fno-omit-frame-pointer"
cmake --build build-tsan --parallel "$jobs" --target test_plugin_concurrency
# Run directly: only the concurrency tests are built in this tree.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp" \
    xvfb-run -a -s "-screen 0 1920x1200x24" build-tsan/tests/plugin/test_plugin_concurrency
