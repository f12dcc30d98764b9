// Without flush-to-zero (the plug-in sets it, a bare user of the library may
// not), state that decays towards zero would sink into subnormal floats and
// stay there for minutes, each operation on one costing dozens of cycles.
// The chain flushes such state itself: after near-denormal input and its
// tail, no line or state of any stage holds a subnormal value.

#include "effects/Effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{

// Clears flush-to-zero and denormals-are-zero for the test's lifetime.
class SubnormalsOn
{
  public:
#if defined(__SSE__)
    SubnormalsOn() : saved (_mm_getcsr())
    {
        _mm_setcsr (saved & ~0x8040u);
    }
    ~SubnormalsOn()
    {
        _mm_setcsr (saved);
    }

  private:
    unsigned saved;
#endif
};

template <typename T> long long subnormalsIn (const T* values, std::size_t count)
{
    long long n = 0;
    for (std::size_t i = 0; i < count; ++i)
        n += std::fpclassify (values[i]) == FP_SUBNORMAL ? 1 : 0;
    return n;
}

template <typename Container> long long subnormalsIn (const Container& c)
{
    return subnormalsIn (c.data(), c.size());
}

template <typename Lines> long long subnormalsInLines (const Lines& lines)
{
    long long n = 0;
    for (const auto& line : lines)
        n += subnormalsIn (line);
    return n;
}

struct Counts
{
    long long delay = 0, room = 0, other = 0;
};

Counts subnormalsIn (const vorl::Effects& fx)
{
    const auto v = fx.view();
    Counts counts;
    counts.delay = subnormalsInLines (v.stage<vorl::PingPongDelay>().delayLine);
    counts.room = subnormalsInLines (v.stage<vorl::Room>().roomLines) +
                  subnormalsInLines (v.stage<vorl::Room>().diffuser) +
                  subnormalsIn (v.stage<vorl::Room>().lineDamp);
    counts.other = subnormalsInLines (v.stage<vorl::Chorus>().chorusLine) +
                   subnormalsInLines (v.stage<vorl::Phaser>().phaserState) +
                   subnormalsIn (v.stage<vorl::Filter>().filterState1) +
                   subnormalsIn (v.stage<vorl::Filter>().filterState2);
    return counts;
}

vorl::EffectSettings everyStageOn()
{
    vorl::EffectSettings s;
    s.cutoff = 5000.0f;
    s.resonance = 0.5f;
    s.drive = 0.5f;
    s.chorus = 1.0f;
    s.phaser = 1.0f;
    s.delay = 1.0f;
    s.room = 1.0f;
    s.roomTime = 0.3f; // the tail reaches the subnormal range within a second
    return s;
}

struct Case
{
    const char* name;
    float inputLevel; // of the noise, before the silence
    int blockSize;
};

class ChainSubnormals : public ::testing::TestWithParam<Case>
{
};

// The worst count seen at block boundaries ten times a second, per place.
TEST_P (ChainSubnormals, NoneInAnyLineOrStateThroughTheTail)
{
#if !defined(__SSE__)
    GTEST_SKIP() << "the floating-point mode is only set on SSE processors";
#endif
    const auto [name, level, blockSize] = GetParam();
    SubnormalsOn subnormals;
    constexpr double sampleRate = 48000.0;

    vorl::Effects fx;
    fx.prepare (sampleRate);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> left ((std::size_t) blockSize), right ((std::size_t) blockSize);

    Counts worst;
    const auto blocks = (int) (4.0 * sampleRate / blockSize);
    const auto noiseBlocks = (int) (0.5 * sampleRate / blockSize);
    const auto blocksPerCount = std::max (1, (int) (0.1 * sampleRate / blockSize));

    for (int b = 0; b < blocks; ++b)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            left[i] = b < noiseBlocks ? level * noise (rng) : 0.0f;
            right[i] = b < noiseBlocks ? level * noise (rng) : 0.0f;
        }

        fx.configure (everyStageOn(), 300.0);
        fx.process (left.data(), right.data(), blockSize);

        if (b % blocksPerCount != 0)
            continue;

        const auto counts = subnormalsIn (fx);
        worst.delay = std::max (worst.delay, counts.delay);
        worst.room = std::max (worst.room, counts.room);
        worst.other = std::max (worst.other, counts.other);
    }

    EXPECT_EQ (worst.delay, 0);
    EXPECT_EQ (worst.room, 0);
    EXPECT_EQ (worst.other, 0);
}

INSTANTIATE_TEST_SUITE_P (Tails, ChainSubnormals,
                          ::testing::Values (Case{"NearDenormalNoise", 1.0e-35f, 256},
                                             Case{"SubnormalNoise", 1.0e-39f, 256},
                                             Case{"NearDenormalNoiseOneFrameBlocks", 1.0e-35f, 1}),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
