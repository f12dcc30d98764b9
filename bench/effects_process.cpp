/*
 * Times the effect chain without the engine, feeding it the same 512 stereo frames of noise in
 * each iteration. Each timed pass is one configure at 120 BPM followed by 512 process calls, so
 * the time per frame includes a 512th of the configure.
 */
#include "effects/Effects.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

vorl::EffectSettings everyAmountAbove0()
{
    vorl::EffectSettings s;
    s.cutoff = 1200.0f;
    s.drive = 0.6f;
    s.chorus = 0.5f;
    s.phaser = 0.5f;
    s.delay = 0.5f;
    s.room = 0.5f;
    s.filterMode = 0;
    s.resonance = 0.5f;
    s.roomTime = 1.8f;
    s.roomTone = 0.5f;
    return s;
}

// One 512-frame block per iteration, configured like the engine does; the
// counter reports the time per frame.
void processPerFrame (benchmark::State& state)
{
    constexpr int blockSize = 512;
    vorl::Effects fx;
    fx.prepare (48000.0);
    const auto settings = everyAmountAbove0();

    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.8f, 0.8f);
    std::vector<float> input (blockSize * 2);
    for (auto& x : input)
        x = dist (rng);

    for (auto _ : state)
    {
        fx.configure (settings, 120.0);
        for (int n = 0; n < blockSize; ++n)
        {
            // A fresh copy for each frame keeps the chain's output from becoming its next input.
            std::array<float, 2> frame{input[(std::size_t) (2 * n)], input[(std::size_t) (2 * n + 1)]};
            fx.process (frame);
            benchmark::DoNotOptimize (frame);
        }
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    // The inverted rate is seconds per frame: 1000 iterations in 10 ms are 512000 frames, about
    // 19.5e-9.
    state.counters["ns_per_frame"] = benchmark::Counter (
        (double) state.iterations() * blockSize, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK (processPerFrame)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
