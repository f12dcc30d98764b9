// What the audio thread relies on: no allocation, and finite, bounded output
// for any settings.

#include "EffectsTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

using vorl::Effects;
using vorl::EffectSettings;
using namespace vorl::test;

// Starting settings for the allocation test, with drive, chorus, phaser, delay and room all above
// zero so that none of them sits idle at a zero amount. The loop there overwrites the filter mode,
// cutoff and drive mode in every block; the rest hold throughout.
EffectSettings everyAmountAbove0()
{
    EffectSettings s;
    s.cutoff = 900.0f;
    s.drive = 0.7f;
    s.chorus = 0.6f;
    s.phaser = 0.5f;
    s.delay = 0.8f;
    s.room = 0.9f;
    s.filterMode = 2;
    s.resonance = 0.9f;
    s.roomTime = 6.0f;
    s.roomTone = 0.3f;
    return s;
}

TEST (EffectsRealtime, ConfigureProcessAndResetAllocateNothing)
{
    Effects fx;
    fx.prepare (48000.0);

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    auto settings = everyAmountAbove0();

    // Filled from the scope before it closes, so that the expectations, which may allocate when
    // they fail, run outside the counted stretch. prepare() comes before the scope and isn't
    // counted either.
    long allocations = 0, frees = 0;
    {
        AllocationScope scope;
        for (int block = 0; block < 200; ++block)
        {
            settings.filterMode = block % 3;
            settings.cutoff = 20.0f + 100.0f * (float) block;
            // both drive modes, and the fades between them
            settings.driveMode = (block / 7) % 2 == 0 ? vorl::DriveMode::classic : vorl::DriveMode::clean;
            // The tempo climbs from 60 to 259 BPM, one per block, so the half-beat echo time
            // shrinks from 24000 frames to about 5560 and changes at each configure.
            fx.configure (settings, 60.0 + block);
            for (int n = 0; n < 256; ++n)
            {
                std::array<float, 2> frame{dist (rng), dist (rng)};
                fx.process (frame);
            }
            // Halfway, so that the 99 blocks after it also count what running on from a reset
            // costs.
            if (block == 100)
                fx.reset();
        }
        allocations = scope.allocations();
        frees = scope.frees();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}

//==============================================================================
// Sixty seconds of full-scale noise through extreme settings. An unstable
// filter, allpass or feedback network grows without limit within that time.
TEST (EffectsRealtime, ExtremeSettingsStayFiniteAndBounded)
{
    const double sr = 48000.0;
    const auto frames = (std::size_t) (60.0 * sr);
    const std::size_t blockSize = 512;
    const float bound = 8.0f; // observed peaks stay below 2.5

    std::mt19937 rng (20240611);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    struct Case
    {
        EffectSettings settings;
        double bpm;
        bool changeEveryBlock;
    };

    // The amounts come from the shared rng, six draws a call in the order written, so adding or
    // moving a case changes the amounts of those after it.
    auto extreme = [&] (int mode)
    {
        EffectSettings s;
        s.cutoff = 20.0f;
        s.resonance = 1.0f;
        s.roomTime = 6.0f;
        s.filterMode = mode;
        s.drive = unit (rng);
        s.chorus = unit (rng);
        s.phaser = unit (rng);
        s.delay = unit (rng);
        s.room = unit (rng);
        s.roomTone = unit (rng);
        return s;
    };
    auto allAtOne = [&] (int mode, float cutoff)
    {
        auto s = extreme (mode);
        s.cutoff = cutoff;
        s.drive = s.chorus = s.phaser = s.delay = s.room = s.roomTone = 1.0f;
        return s;
    };

    auto clean = [] (EffectSettings s)
    {
        s.driveMode = vorl::DriveMode::clean;
        return s;
    };

    const Case cases[] = {
        {extreme (0), 30.0, false},
        {extreme (1), 300.0, false},
        {extreme (2), 120.0, false},
        {allAtOne (0, 20.0f), 30.0, false},
        {allAtOne (1, 20000.0f), 300.0, false},
        {allAtOne (2, 80.0f), 97.0, false},
        {extreme (0), 120.0, true}, // new random settings at every block
        {clean (allAtOne (0, 20.0f)), 30.0, false},
        {clean (extreme (1)), 120.0, true},
    };

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (testing::Message() << "case " << i);
        Effects fx;
        fx.prepare (sr);
        auto settings = c.settings;
        fx.configure (settings, c.bpm);

        std::mt19937 noise (i + 1);
        std::uniform_real_distribution<float> full (-1.0f, 1.0f);
        float peak = 0.0f;
        bool finite = true;

        for (std::size_t n = 0; n < frames; ++n)
        {
            // True at frame 0 too, so the case's own amounts and tempo are replaced before any
            // frame is processed; only its drive mode lives on.
            if (c.changeEveryBlock && n % blockSize == 0)
            {
                settings = extreme ((int) (unit (rng) * 3.0f));
                settings.cutoff = 20.0f + 19980.0f * unit (rng);
                settings.resonance = unit (rng);
                settings.roomTime = 0.3f + 5.7f * unit (rng);
                // extreme() returns fresh settings with the default drive mode, so without this
                // line the case's own mode would be lost at the first block.
                settings.driveMode = c.settings.driveMode;
                fx.configure (settings, 30.0 + 270.0 * unit (rng));
            }

            std::array<float, 2> frame{full (noise), full (noise)};
            fx.process (frame);
            // Checked apart from the peak because std::max keeps its earlier value when compared
            // with a NaN: peak would stay low and the bound would still pass.
            finite = finite && std::isfinite (frame[0]) && std::isfinite (frame[1]);
            peak = std::max ({peak, std::abs (frame[0]), std::abs (frame[1])});
        }

        EXPECT_TRUE (finite);
        EXPECT_LT (peak, bound);
        // Goes into the test report under the case's index, which shows how near a passing run
        // came to the bound.
        RecordProperty ("peak" + std::to_string (i), std::to_string (peak));
    }
}

} // namespace
