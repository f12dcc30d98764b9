#pragma once

// The benchmark cases that more than one program runs: the floor of the
// chain's per-frame mathematical functions and the engine with every stage
// busy. Both report ns_per_frame and realtime.

#include "BenchSupport.h"
#include "effects/Effects.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vorl::bench
{

inline constexpr double floorSampleRate = 48000.0;
inline constexpr int floorBlock = 256;

inline void reportFrames (benchmark::State& state, int framesPerIteration, double sampleRate)
{
    const auto frames = (double) state.iterations() * framesPerIteration;
    state.SetItemsProcessed ((std::int64_t) frames);
    state.counters["ns_per_frame"] =
        benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

//==============================================================================
inline void BM_Floor (benchmark::State& state)
{
    flushDenormals();
    std::vector<float> signal ((std::size_t) floorBlock * 2);
    TestInput input;
    input.fill (signal.data(), signal.data() + floorBlock, floorBlock, floorSampleRate);

    const double sr = floorSampleRate;
    double lfoPhase = 0.0;
    float cutoff = 1000.0f, tone = 0.2f;
    int position = 0;
    double sink = 0.0;

    for (auto _ : state)
    {
        for (int n = 0; n < floorBlock; ++n)
        {
            // values that move every frame, as the smoothed controls and the
            // oscillator do
            cutoff += 0.37f;
            tone += 0.0001f;
            lfoPhase += 0.35 / sr;
            position = position < 4799 ? position + 1 : 0;

            const auto g = std::tan (3.14159265359 * (double) cutoff / sr);
            const auto s0 = std::sin (6.28318530718 * lfoPhase);
            const auto s1 = std::sin (6.28318530718 * (lfoPhase + 0.25));
            const auto s2 = std::sin (6.28318530718 * lfoPhase);
            const auto s3 = std::sin (6.28318530718 * (lfoPhase + 0.15));
            const auto t0 = (float) std::tan (3.14159265359 * (600.0 + 400.0 * s2) / sr);
            const auto t1 = (float) std::tan (3.14159265359 * (600.0 + 400.0 * s3) / sr);
            const auto x0 = signal[(std::size_t) n];
            const auto x1 = signal[(std::size_t) (floorBlock + n)];
            const auto h0 = std::tanh (3.4f * x0);
            const auto h1 = std::tanh (3.4f * x1);
            const auto h2 = std::tanh (x0 + 0.38f * h1);
            const auto h3 = std::tanh (x1 + 0.38f * h0);
            const auto b = std::exp (-6.28318530718 * 1000.0 * std::pow (12.0, (double) tone) / sr);
            const auto env = std::exp (-3.8f * ((float) position / 4800.0f));

            sink += g + s0 + s1 + (double) (t0 + t1 + h0 + h1 + h2 + h3 + env) + b;
        }

        if (tone > 1.0f)
            tone = 0.0f;
        if (cutoff > 19000.0f)
            cutoff = 100.0f;
        benchmark::DoNotOptimize (sink);
    }

    reportFrames (state, floorBlock, floorSampleRate);
}

//==============================================================================
// Args: sample rate, block size, mono bus (0/1), loop playing (0/1), tails
// (0/1), drive mode (0 Classic, 1 Clean).
inline void BM_Engine (benchmark::State& state)
{
    flushDenormals();
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto mono = state.range (2) != 0;
    const auto looping = state.range (3) != 0;
    const auto tails = state.range (4) != 0;

    auto rig = std::make_unique<LoopRig> (sampleRate, blockSize, mono);
    rig->settings.effects.driveMode =
        state.range (5) != 0 ? vorl::DriveMode::clean : vorl::DriveMode::classic;
    if (!looping)
        rig->settings.capture = false;
    rig->settings.effects.tails = tails;
    rig->runBlock(); // the capture itself is not part of the steady cost

    // Idle with tails, the chain runs until its quiet stretch is over; the
    // steady cost is the rest's.
    if (tails && !looping)
        for (double t = 0.0; t < 2.0 * vorl::Effects::quietSecondsToRest; t += blockSize / sampleRate)
            rig->runBlock();

    for (auto _ : state)
    {
        rig->runBlock();
        benchmark::DoNotOptimize (rig->left.data());
        benchmark::DoNotOptimize (rig->right.data());
    }

    const auto resting = rig->engine.view().effectChain.view().resting;
    if (rig->engine.isLooping != looping || resting != (tails && !looping))
        state.SkipWithError ("the engine is not in the state this case measures");
    reportFrames (state, blockSize, sampleRate);
}

} // namespace vorl::bench
