// Phaser: the allpass notch and its sweep.

#include "EffectsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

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
