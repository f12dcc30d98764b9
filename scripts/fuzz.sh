#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan, JUCE included) in
# build-fuzz/ and runs each for a bounded time, starting from the seed corpus
# in fuzz/corpus/<target>/: the engine, saved states, and the renderer's
# input files (libsndfile itself is Debian's, not instrumented: the input
# fuzzer finds crashes, hangs and wrong counts, guided by our code only). A crash leaves its input in
# build-fuzz/artifacts/<target>/; turn it into a regression test. To refresh
# the seeds after a long run, merge into a fresh directory
# (fuzz_<target> -merge=1 fresh/ grown/ fuzz/corpus/<target>) and replace them.
#   VORL_FUZZ_SECONDS   time per target (default 60)
#   VORL_FUZZ_JOBS      build parallelism (default: nproc, at most 4)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build_dir="${VORL_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${VORL_FUZZ_SECONDS:-60}"
jobs="${VORL_FUZZ_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}"

sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
uninstrumented="$root/fuzz/uninstrumented.txt"
sanitize+=" -fsanitize-ignorelist=$uninstrumented -fsanitize-coverage-ignorelist=$uninstrumented"
sanitize+=" -fsanitize-coverage-ignorelist=$root/fuzz/uncovered.txt"
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORL_BUILD_FUZZ=ON -DVORL_BUILD_TESTS=OFF -DVORL_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build_dir" --parallel "$jobs" --target fuzz_engine fuzz_state fuzz_input

# A short allocation context: recording thirty frames for every allocation
# took a tenth of the state fuzzer's time.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:malloc_context_size=8}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp}"

status=0
for target in engine state input; do
    corpus="$build_dir/corpus/$target"
    mkdir -p "$corpus" "$build_dir/artifacts/$target"
    echo "== fuzz_$target for ${seconds}s"
    # Found inputs go to the build's own corpus; the checked-in seeds stay
    # as they are and are read as a second corpus directory. The engine's
    # rare long performances take a hundred times a short one's time: the
    # schedule scaled by execution time keeps them from eating the run.
    dict=()
    [[ -f "fuzz/$target.dict" ]] && dict=(-dict="fuzz/$target.dict")
    # Saved states reach the shapes that once crashed or froze the loader
    # (30000 levels are 210 KB, 4000 attributes 40 KB); their seeds are in
    # the corpus.
    max_len=8192
    [[ "$target" == state ]] && max_len=262144
    # The input files of the renderer's tests seed the input fuzzer too.
    seeds=("fuzz/corpus/$target")
    extra=()
    if [[ $target == input ]]; then
        seeds+=(tests/tools/data/input)
        # libsndfile 1.2.0 loops for ever on some damaged WAV headers
        # (tests/tools/data/input/list-loop.wav), which the renderer meets
        # with a deadline; in a forked run such hangs are counted, not fatal,
        # and a crash still ends the run.
        extra=(-fork=1 -ignore_timeouts=1 -timeout=5)
    fi
    if ! "$build_dir/fuzz/fuzz_$target" "$corpus" "${seeds[@]}" "${dict[@]}" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len="$max_len" "${extra[@]}" \
        -entropic_scale_per_exec_time=1 \
        -artifact_prefix="$build_dir/artifacts/$target/" -print_final_stats=1 2>"$build_dir/fuzz_$target.log"; then
        status=1
        tail -n 60 "$build_dir/fuzz_$target.log"
        echo "fuzz_$target FAILED; reproducer in $build_dir/artifacts/$target/"
    else
        grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "$build_dir/fuzz_$target.log" || true
    fi
done
exit $status
