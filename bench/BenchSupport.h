#pragma once

// Shared pieces of the DSP benchmarks: flush-to-zero as the plug-in runs,
// a live-performance settings record and a test input.

#include "engine/Engine.h"
#include "params/ParameterTable.h"

#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vorl::bench
{

// The plug-in runs every callback under ScopedNoDenormals; the DSP library
// has no JUCE, so set FTZ and DAZ directly.
inline void flushDenormals()
{
#if defined(__SSE__)
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif
}

// Every parameter at the value its row gives for a busy performance: every
// effect amount above 0, crush above 0, manual mode with tighten moving.
inline Settings fullChainSettings()
{
    Settings s;
    s.capture = false;
    for (const auto& row : params::table)
        if (row.fill != nullptr)
            row.fill (s, row.busyValue);
    return s;
}

// A sine on the left and noise on the right (their sum on a mono bus),
// computed once for a few seconds and then played round, so that making the
// input costs a copy and not a sine per frame.
struct TestInput
{
    static constexpr int length = 3 * 65536;
    std::vector<float> sine, noise;
    int position = 0;

    TestInput() : sine ((std::size_t) length), noise ((std::size_t) length)
    {
        std::uint32_t state = 12345;
        for (int i = 0; i < length; ++i)
        {
            state = state * 1664525u + 1013904223u;
            sine[(std::size_t) i] = 0.4f * (float) std::sin (2.0 * 3.141592653589793 * 220.0 * i / 48000.0);
            noise[(std::size_t) i] = (float) (state >> 8) * (0.4f / 16777216.0f) - 0.2f;
        }
    }

    void fill (float* left, float* right, int numSamples, double /*sampleRate*/)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto p = (std::size_t) position;
            position = position + 1 < length ? position + 1 : 0;
            left[i] = sine[p] + (right == left ? noise[p] : 0.0f);
            if (right != left)
                right[i] = noise[p];
        }
    }
};

// An engine that records for a while and then holds a loop, with tighten
// swept back and forth once every four seconds in manual mode.
template <typename EngineType> struct BasicLoopRig
{
    double sampleRate;
    int blockSize;
    bool mono;
    EngineType engine;
    std::vector<float> left, right;
    TestInput input;
    Settings settings = fullChainSettings();
    long long blocks = 0;

    BasicLoopRig (double sr, int block, bool monoBus)
        : sampleRate (sr), blockSize (block), mono (monoBus), left ((std::size_t) block),
          right ((std::size_t) block)
    {
        engine.prepare (sampleRate);

        // two seconds of history, then the capture
        for (double t = 0.0; t < 2.0; t += (double) blockSize / sampleRate)
            runBlock();
        settings.capture = true;
    }

    void runBlock()
    {
        const auto seconds = (double) (blocks++) * blockSize / sampleRate;
        const auto sweep = std::fmod (seconds, 4.0) / 2.0; // 0..2
        settings.tighten = (float) (sweep < 1.0 ? sweep : 2.0 - sweep);

        float* r = mono ? left.data() : right.data();
        input.fill (left.data(), r, blockSize, sampleRate);
        engine.process (left.data(), r, blockSize, settings);
    }
};

using LoopRig = BasicLoopRig<Engine>;

} // namespace vorl::bench
