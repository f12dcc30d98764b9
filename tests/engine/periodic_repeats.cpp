// Without the chain's time-varying stages, a loop that does not contract
// plays the same repeat again and again: the output, measured after the DC
// blocker and the filter, is periodic with the loop length.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
float sineAndNoise (std::int64_t n)
{
    const auto noise = static_cast<float> ((n * 7919) % 10007) / 10007.0f - 0.5f;
    return 0.5f * std::sin (0.013f * static_cast<float> (n)) + 0.2f * noise;
}

struct Case
{
    const char* name;
    float decay;
    float crush;
    bool manualMode;
    float tighten;
};
} // namespace

TEST (PeriodicRepeats, OutputRepeatsWithTheLoopLength)
{
    const Case cases[] = {
        {"full decay", 1.0f, 0.0f, true, 0.0f},
        {"decaying repeats", 0.4f, 0.0f, true, 0.0f},
        {"crushed and held", 1.0f, 0.5f, true, 0.0f},
        {"tightened by hand", 0.7f, 0.2f, true, 0.6f},
        {"automatic at its minimum", 1.0f, 0.0f, false, 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Settings settings;
        settings.bpm = 117.0; // lengths that are no multiple of the crusher's hold
        settings.startBeats = 0.5;
        settings.endBeats = 0.125;
        settings.sweepBeats = 0.25;
        settings.decay = c.decay;
        settings.crush = c.crush;
        settings.manualMode = c.manualMode;
        settings.tighten = c.tighten;

        Engine engine;
        engine.prepare (48000.0);
        feed (engine, sineAndNoise, sineAndNoise, 0, 48000, settings);
        // Half a second for the loop to settle (and reach its minimum), then three repeats.
        feed (engine, sineAndNoise, sineAndNoise, 48000, 24000, withCapture (settings, true));
        ASSERT_TRUE (engine.isLooping);
        const auto length = engine.loopLength;
        if (!c.manualMode)
        {
            ASSERT_EQ (length, engine.endLength) << "the sweep is over";
        }
        const auto out =
            feed (engine, sineAndNoise, sineAndNoise, 72000, 3 * length, withCapture (settings, true));
        ASSERT_EQ (engine.loopLength, length);

        double largestDifference = 0.0, energy = 0.0;
        for (std::int32_t n = 0; n < 2 * length; ++n)
        {
            const auto i = static_cast<std::size_t> (n);
            const auto later = static_cast<std::size_t> (n + length);
            largestDifference =
                std::max ({largestDifference, std::abs ((double) out.left[later] - out.left[i]),
                           std::abs ((double) out.right[later] - out.right[i])});
            energy += (double) out.left[i] * out.left[i];
        }
        EXPECT_GT (std::sqrt (energy / (2.0 * length)), 0.01) << "the loop is heard";
        EXPECT_LE (largestDifference, 1.0e-5);

        // One frame off the loop length the output is not periodic.
        double offByOne = 0.0;
        for (std::int32_t n = 0; n < length; ++n)
            offByOne =
                std::max (offByOne, std::abs ((double) out.left[static_cast<std::size_t> (n + length + 1)] -
                                              out.left[static_cast<std::size_t> (n)]));
        EXPECT_GT (offByOne, 0.01);
    }
}
