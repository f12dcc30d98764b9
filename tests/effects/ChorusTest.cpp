// Chorus: the modulated voice and where it reads.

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

} // namespace
