// Chorus: the modulated voice and where it reads.

#include "effects/Chorus.h"
#include "EffectsTestSupport.h"
#include "effects/ChorusReads.h"
#include "effects/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{

using vorl::Effects;
using vorl::EffectSettings;
using namespace vorl::test;

TEST (Chorus, AddsADelayedCopyFourteenAndEighteenMillisecondsBack)
{
    // After a reset the oscillator starts at 0: the left delay is near 14 ms,
    // the right one, a quarter cycle ahead, near its 18 ms maximum.
    // A delay that changes by dD/dn per frame stretches the echo by
    // 1 / (1 - dD/dn): the left delay is growing near its fastest, the right
    // one barely shrinking.
    const double sr = 48000.0;
    const double fastestGrowth = 0.004 * twoPi * 0.35;
    const auto phaseAt = [] (double seconds) { return twoPi * 0.35 * seconds; };
    struct Case
    {
        std::size_t channel;
        double earliestMs, latestMs, stretch;
    };
    const Case cases[] = {
        {0, 13.9, 14.3, 1.0 / (1.0 - fastestGrowth * std::cos (phaseAt (0.014)))},
        {1, 17.9, 18.01, 1.0 / (1.0 + fastestGrowth * std::sin (phaseAt (0.018)))},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channel);
        Effects fx;
        EffectSettings s;
        s.chorus = 1.0f;
        prepareAndConfigure (fx, sr, s);
        settle (fx);

        std::vector<float> impulse (2000, 0.0f);
        impulse[0] = 1.0f;
        const auto out = runBoth (fx, impulse, c.channel);

        EXPECT_FLOAT_EQ (out[0], 0.65f);
        double echoSum = 0, weightedTime = 0;
        for (std::size_t n = 1; n < out.size(); ++n)
        {
            echoSum += out[n];
            weightedTime += out[n] * (double) n;
        }
        EXPECT_NEAR (echoSum, 0.35 * c.stretch, 5e-5);
        const auto echoMs = 1000.0 * weightedTime / echoSum / sr;
        EXPECT_GT (echoMs, c.earliestMs);
        EXPECT_LT (echoMs, c.latestMs);
    }
}

// Batches of every length, most of them long enough for the reads to run
// after all of the batch's writes, give the bits of one frame at a time,
// at the lowest rate (the line shortest against the delay) and above.
TEST (Chorus, BatchesGiveTheFrameByFrameBits)
{
    const int batchLengths[] = {32, 13, 8, 5, 1, 27, 4, 9, 31};

    for (const double rate : {8000.0, 44100.0, 384000.0})
    {
        SCOPED_TRACE (rate);
        vorl::Chorus batched, single;
        batched.prepare (rate);
        single.prepare (rate);

        // long enough for the line to wrap several times
        const auto frames = 5 * batched.view().chorusLine[0].size();
        auto left = noise (frames, 31);
        auto right = noise (frames, 32);
        // subnormals of both signs, which the lines keep as zeros of that sign
        for (std::size_t at = 3; at < frames; at += 97)
        {
            left[at] = std::numeric_limits<float>::denorm_min();
            right[at] = -std::numeric_limits<float>::min() / 2.0f;
        }
        auto outBatched = left, outSingle = left;
        auto outBatchedRight = right, outSingleRight = right;

        const auto run = [&] (vorl::Chorus& chorus, float* yl, float* yr, std::size_t start, int n)
        {
            vorl::PerFrame<double> modulationLeft{}, modulationRight{};
            vorl::Chorus::Controls controls{};
            for (std::size_t f = 0; f < (std::size_t) n; ++f)
            {
                const auto phase = twoPi * 3.0 * (double) (start + f) / rate;
                modulationLeft[f] = std::sin (phase);
                modulationRight[f] = std::cos (phase);
                controls.amount[f] = 0.35f * (float) ((start + f) % 7) / 6.0f;
            }
            chorus.process (vorl::Batch{yl + start, yr + start, n, modulationLeft, modulationRight},
                            controls);
        };

        for (std::size_t at = 0, k = 0; at < frames; ++k)
        {
            const auto n =
                (int) std::min<std::size_t> (batchLengths[k % std::size (batchLengths)], frames - at);
            run (batched, outBatched.data(), outBatchedRight.data(), at, n);
            at += (std::size_t) n;
        }
        for (std::size_t at = 0; at < frames; ++at)
            run (single, outSingle.data(), outSingleRight.data(), at, 1);

        EXPECT_EQ (std::memcmp (outBatched.data(), outSingle.data(), frames * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (outBatchedRight.data(), outSingleRight.data(), frames * sizeof (float)), 0);
        EXPECT_NE (outSingle, left); // the voice was heard
        EXPECT_EQ (batched.view().chorusWrite, single.view().chorusWrite);
        for (std::size_t side = 0; side < 2; ++side)
            EXPECT_EQ (std::memcmp (batched.view().chorusLine[side].data(),
                                    single.view().chorusLine[side].data(),
                                    single.view().chorusLine[side].size() * sizeof (float)),
                       0);
    }
}

#if VORL_HAVE_AVX2_KERNELS
// Each lane's read against the frame-by-frame one, with the batch starting
// at the line's start (reads wrap below zero), in its middle, and just
// before its end (the write position wraps inside the batch).
TEST (ChorusReads, FourLanesGiveTheFrameByFrameBits)
{
    if (!vorl::avx2KernelsAvailable())
        GTEST_SKIP() << "the processor has no AVX2";

    std::mt19937 random (21);
    std::uniform_real_distribution<double> modulation (-1.0, 1.0);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (const double rate : {8000.0, 44100.0, 384000.0})
    {
        std::vector<float> line (static_cast<std::size_t> (rate * vorl::Chorus::lineSeconds) + 4);
        for (auto& x : line)
            x = sample (random);

        for (const std::size_t firstWrite : {std::size_t{0}, line.size() / 2, line.size() - 5})
            for (const std::size_t frames : {1u, 4u, 7u, 32u})
            {
                SCOPED_TRACE (testing::Message()
                              << rate << " Hz, from " << firstWrite << ", " << frames << " frames");
                std::vector<double> modulations (frames);
                for (std::size_t f = 0; f < frames; ++f)
                    modulations[f] = f == 0 ? -1.0 : f == 1 ? 1.0 : modulation (random);

                std::vector<float> delayed (frames, -7.0f);
                const auto done = vorl::chorusReadsAvx2 (line.data(), line.size(), firstWrite,
                                                         modulations.data(), rate, delayed.data(), frames);
                EXPECT_EQ (done, frames / 4 * 4);

                for (std::size_t f = 0; f < frames; ++f)
                {
                    const auto write = (firstWrite + f) % line.size();
                    const auto delay =
                        (vorl::Chorus::baseDelaySeconds + vorl::Chorus::depthSeconds * modulations[f]) * rate;
                    const auto expected =
                        f < done ? vorl::readInterpolated (line, (double) write - delay) : -7.0f;
                    EXPECT_EQ (std::memcmp (&expected, &delayed[f], sizeof expected), 0)
                        << "frame " << f << ": " << expected << " vs " << delayed[f];
                }
            }
    }
}
#endif

} // namespace
