/*
 * Times whole 256-frame blocks through the engine at 48 kHz, once with a captured loop running
 * through the effects and once on a newly prepared engine with default settings. Bench owns the
 * engine, its buffers and the test signal's state, so engine and signal run on from block to
 * block. Making the input is part of the measured time in both cases.
 */
#include "engine/Engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
constexpr int blockSize = 256;

// The plug-in flushes denormals for the whole callback; do the same here.
void flushDenormals()
{
#if defined(__SSE__)
    // The OR adds flush-to-zero and denormals-are-zero and keeps the other control bits. The
    // register belongs to the thread.
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif
}

struct Bench
{
    std::unique_ptr<vorl::Engine> engine = std::make_unique<vorl::Engine>();
    std::vector<float> left = std::vector<float> (blockSize);
    std::vector<float> right = std::vector<float> (blockSize);
    std::uint32_t noise = 12345;
    float phase = 0.0f;

    Bench() { engine->prepare (48000.0); }

    void fillInput()
    {
        for (int i = 0; i < blockSize; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            // At 48 kHz this step gives a sine of about 439 Hz.
            phase += 0.0575f;
            if (phase > 6.2831853f)
                phase -= 6.2831853f;
            left[static_cast<std::size_t> (i)] = 0.4f * std::sin (phase);
            // The top 24 bits fit a float exactly and map to -0.1 up to just under 0.1.
            right[static_cast<std::size_t> (i)] = static_cast<float> (noise >> 8) * (0.2f / 16777216.0f) - 0.1f;
        }
    }

    void run (const vorl::Settings& settings)
    {
        // The engine gets these same buffers to work in, so they are refilled before every call.
        fillInput();
        engine->process (left.data(), right.data(), blockSize, settings);
    }
};

void reportPerFrame (benchmark::State& state)
{
    state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations()) * blockSize);
    state.counters["time_per_frame"] = benchmark::Counter (
        blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EngineLoopFullChain (benchmark::State& state)
{
    flushDenormals();
    Bench bench;
    vorl::Settings settings;
    settings.crush = 0.3f;
    settings.decay = 0.6f;
    settings.mix = 0.8f;
    settings.sweepBeats = 64.0; // keeps contracting for the whole run
    settings.effects.cutoff = 4000.0f;
    settings.effects.resonance = 0.5f;
    settings.effects.filterMode = 2;
    settings.effects.drive = 0.5f;
    settings.effects.chorus = 0.5f;
    settings.effects.phaser = 0.5f;
    settings.effects.delay = 0.5f;
    settings.effects.room = 0.5f;

    for (int i = 0; i < 200; ++i) // a second of history before the capture
        bench.run (settings);
    // Capture stays true through the timed blocks; the block that starts the loop runs before
    // timing.
    settings.capture = true;
    bench.run (settings);

    for (auto _ : state)
    {
        bench.run (settings);
        benchmark::DoNotOptimize (bench.left.data());
        benchmark::DoNotOptimize (bench.right.data());
    }
    // Without a loop the figure would describe other work, so the result is marked as an error.
    if (! bench.engine->isLooping)
        state.SkipWithError ("the loop stopped");
    reportPerFrame (state);
}

void BM_EngineRecording (benchmark::State& state)
{
    flushDenormals();
    Bench bench;
    const vorl::Settings settings;
    for (auto _ : state)
    {
        bench.run (settings);
        benchmark::DoNotOptimize (bench.left.data());
        benchmark::DoNotOptimize (bench.right.data());
    }
    reportPerFrame (state);
}
} // namespace

BENCHMARK (BM_EngineLoopFullChain);
BENCHMARK (BM_EngineRecording);
BENCHMARK_MAIN();
