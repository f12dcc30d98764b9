// Lining the engine up with a host's timeline: after alignToTimeline at the
// same host frame, two engines that ran for different times before (as a
// plug-in does while a DAW's transport sits stopped) render the same audio,
// the onset search's 5 ms grid and the modulation phase included.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr std::int64_t playFrom = 96000; // the host frame the transport starts at

// Drum-like hits every 5000 frames whose attacks fall at different points
// of the 240-frame analysis grid, over a low tone.
float drums (std::int64_t n)
{
    const auto sinceHit = n % 5000;
    const double hit = std::exp (-(double) sinceHit / 300.0) * std::sin (0.8 * (double) n);
    return (float) (0.1 * std::sin (0.013 * (double) n) + 0.7 * hit);
}

Settings withModulation (bool capture)
{
    Settings settings;
    settings.capture = capture;
    settings.bpm = 120.0;
    settings.startBeats = 0.5;
    settings.manualMode = true;
    settings.effects.chorus = 0.8f;
    settings.effects.phaser = 0.8f;
    return settings;
}

// Silence for `idleFrames` (the stopped transport), then optionally lined up
// at playFrom, then 1.5 s of drums from the host's playFrom on with a
// capture 0.6 s in; returns what followed the alignment.
std::vector<float> bounce (std::int64_t idleFrames, bool align)
{
    Engine engine;
    engine.prepare (sampleRate);
    const auto silence = constant (0.0f);
    feed (engine, silence, silence, 0, idleFrames, withModulation (false), 512);
    if (align)
        engine.alignToTimeline (playFrom);

    const auto played = [] (std::int64_t n) { return drums (playFrom + n); };
    auto before = feed (engine, played, played, 0, 28800, withModulation (false), 512);
    auto after = feed (engine, played, played, 28800, 43200, withModulation (true), 512);
    before.left.insert (before.left.end(), after.left.begin(), after.left.end());
    return before.left;
}
} // namespace

TEST (Timeline, TheSameHostFrameGivesTheSameAudioWhateverRanBefore)
{
    const auto reference = bounce (48000, true);
    for (const std::int64_t idle : {0, 1, 239, 12345, 100003})
    {
        SCOPED_TRACE (idle);
        EXPECT_EQ (bounce (idle, true), reference);
    }
}

TEST (Timeline, WithoutAlignmentTheIdleTimeShows)
{
    // The fixture is sensitive: unaligned, the idle time changes the output.
    EXPECT_NE (bounce (48000, false), bounce (12345, false));
}

TEST (Timeline, AligningWhereTheEngineAlreadyIsChangesNothing)
{
    // A fresh engine at host frame 0, as an offline render starts, and one
    // lined up at the frame it has reached: not one sample differs.
    for (const std::int64_t at : {std::int64_t{0}, std::int64_t{48000}})
    {
        SCOPED_TRACE (at);
        Engine plain, aligned;
        for (auto* e : {&plain, &aligned})
        {
            e->prepare (sampleRate);
            feed (*e, drums, drums, 0, at, withModulation (false), 480);
        }
        // At 48000 the grid matches; the phase is recomputed from the frame
        // instead of summed frame by frame, which may differ in its last bits.
        aligned.alignToTimeline (at);

        const auto a = feed (plain, drums, drums, at, 24000, withModulation (true), 480);
        const auto b = feed (aligned, drums, drums, at, 24000, withModulation (true), 480);
        if (at == 0)
            EXPECT_EQ (a.left, b.left);
        else
            for (std::size_t i = 0; i < a.left.size(); ++i)
                ASSERT_NEAR (a.left[i], b.left[i], 1e-5f) << "frame " << i;
    }
}

TEST (Timeline, AudioFromBeforeTheStartIsStillCaptured)
{
    // Played before the transport starts, captured right after it: the loop
    // holds that audio.
    Engine engine;
    engine.prepare (sampleRate);
    feed (engine, drums, drums, 0, 48000, withModulation (false), 512);
    engine.alignToTimeline (1000000);
    const auto silence = constant (0.0f);
    auto settings = withModulation (true);
    settings.effects.chorus = settings.effects.phaser = 0.0f;
    const auto out = feed (engine, silence, silence, 0, 24000, settings, 512);
    ASSERT_TRUE (engine.isLooping);
    double energy = 0.0;
    for (const float s : out.left)
        energy += (double) s * s;
    EXPECT_GT (energy / (double) out.left.size(), 1e-3);
}
