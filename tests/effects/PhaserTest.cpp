// Phaser: the allpass notch and its sweep.

#include "effects/Phaser.h"
#include "EffectsTestSupport.h"
#include "effects/Kernels.h"
#include "effects/PhaserSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

using vorl::Effects;
using vorl::EffectSettings;
using namespace vorl::test;

// With the oscillator held near a peak, the four allpasses turn a sine at the
// sweep frequency by a full cycle (passed) and one at the frequency where each
// stage turns 45 degrees by half a cycle (cancelled by the dry half).
// The right channel's peaks come its offset earlier in the oscillator's cycle.
TEST (Phaser, NotchFollowsTheSweepBetweenItsLowestAndHighestFrequency)
{
    using vorl::Phaser;
    const double sr = 48000.0;
    struct Case
    {
        std::size_t channel;
        double phaseAtFirstFrame;
        double sweepHz;
    };
    const auto ahead = Phaser::rightOffsetCycles;
    const Case cases[] = {{0, 0.25, Phaser::highestSweepHz},
                          {0, 0.75, Phaser::lowestSweepHz},
                          {1, 0.25 - ahead, Phaser::highestSweepHz},
                          {1, 0.75 - ahead, Phaser::lowestSweepHz}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "channel " << c.channel << ", sweep " << c.sweepHz);
        const auto notchHz =
            sr / M_PI *
            std::atan (std::tan (M_PI * c.sweepHz / sr) * std::tan (M_PI / (2.0 * Phaser::numStages)));

        for (const auto& [hz, low, high] :
             {std::tuple{c.sweepHz, 0.98, 1.001}, std::tuple{notchHz, 0.0, 0.02}})
        {
            Effects fx;
            EffectSettings s;
            s.phaser = 1.0f;
            prepareAndConfigure (fx, sr, s);
            settle (fx);
            fx.setLfoPhaseForTest (c.phaseAtFirstFrame - 0.35 / sr);

            const std::size_t settleFrames = 960, measureFrames = 960;
            const auto out = runBoth (fx, sine (hz, sr, settleFrames + measureFrames, 0.5), c.channel);
            const auto gain = amplitudeAt (out, settleFrames, out.size(), hz, sr) / 0.5;
            EXPECT_GE (gain, low) << hz << " Hz";
            EXPECT_LE (gain, high) << hz << " Hz";
        }
    }
}

} // namespace

#if VORL_HAVE_AVX2_KERNELS
// The AVX2 coefficients must be the two-lane form's, bit for bit, over the
// whole modulation range at the lowest and highest rates, and leave the odd
// frame to the caller.
TEST (PhaserSweep, FourLanesGiveTheTwoLaneBits)
{
    if (!vorl::avx2KernelsAvailable())
        GTEST_SKIP() << "the processor has no AVX2";

    std::mt19937 random (20);
    std::uniform_real_distribution<double> modulation (-1.0, 1.0);

    for (const double rate : {8000.0, 44100.0, 384000.0})
        for (const std::size_t frames : {1u, 2u, 7u, 32u})
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << frames << " frames");
            std::vector<double> left (frames), right (frames);
            for (std::size_t f = 0; f < frames; ++f)
            {
                left[f] = f == 0 ? -1.0 : modulation (random);
                right[f] = f == 1 ? 1.0 : modulation (random);
            }

            std::vector<float> coefficients (2 * frames, -7.0f);
            const auto done = vorl::phaserCoefficientsAvx2 (
                left.data(), right.data(), vorl::Phaser::sweepCentreHz, vorl::Phaser::sweepDepthHz, vorl::pi,
                rate, coefficients.data(), frames);
            EXPECT_EQ (done, frames / 2 * 2);

            for (std::size_t f = 0; f < frames; ++f)
            {
                const auto sweepHz =
                    vorl::splat (vorl::Phaser::sweepCentreHz) +
                    vorl::splat (vorl::Phaser::sweepDepthHz) * vorl::pairOf (left[f], right[f]);
                const auto t = vorl::tanSmallPair (vorl::splat (vorl::pi) * sweepHz / vorl::splat (rate));
                const float tangents[2] = {(float) vorl::leftOf (t), (float) vorl::rightOf (t)};

                for (std::size_t side = 0; side < 2; ++side)
                {
                    const auto expected =
                        f < done ? (tangents[side] - 1.0f) / (tangents[side] + 1.0f) : -7.0f;
                    const auto actual = coefficients[2 * f + side];
                    EXPECT_EQ (std::memcmp (&expected, &actual, sizeof actual), 0)
                        << "frame " << f << " side " << side << ": " << expected << " vs " << actual;
                }
            }
        }
}
#endif
