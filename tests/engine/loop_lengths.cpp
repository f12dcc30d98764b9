/*
 * Checks how a capture turns tempo and beat counts into whole-frame loop lengths, and when those
 * lengths may change. The engines capture on their first frame with nothing recorded, so the
 * lengths come from the settings and the sample rate alone. Start, end and sweep lengths then stay
 * fixed until the loop has ended and a new capture begins, while in manual mode the current length
 * follows tighten between the start and the end.
 */
#include "EngineTestSupport.h"
#include "engine/LoopRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace vorl;
using namespace vorl::test;

namespace
{
struct LengthCase
{
    const char* name;
    double sampleRate;
    double bpm;
    double startBeats;
    double endBeats;
    double sweepBeats;
    std::int32_t startLength;
    std::int32_t endLength;
    double sweepSamples;
};

} // namespace

TEST (LoopLengths, FixedAtCaptureFromTempoAndBeats)
{
    // A beat is rate * 60 / tempo frames, and its product with the loop beats is truncated: at
    // 44.1 kHz and 140 BPM a beat is 18,900 frames, so an eighth of it, 2,362.5, becomes 2,362.
    // The out-of-range rows show the limits: tempo at most 300, loop beats from 1/64 to 8, sweep
    // beats from 0.25 to 64. An end longer than the start is cut to the start, hence 12,000 and
    // not 48,000.
    const LengthCase cases[] = {
        {"one beat down to a sixteenth at 120", 48000.0, 120.0, 1.0, 0.0625, 8.0, 24000, 1500, 192000.0},
        {"eight beats at 30 fill the history", 48000.0, 30.0, 8.0, 8.0, 8.0, 768000, 768000, 768000.0},
        {"end longer than start", 48000.0, 120.0, 0.5, 2.0, 8.0, 12000, 12000, 192000.0},
        {"beats clamped to their ranges", 48000.0, 120.0, 100.0, 0.0001, 1000.0, 192000, 375, 1536000.0},
        {"shortest sweep", 48000.0, 300.0, 0.015625, 0.015625, 0.01, 150, 150, 2400.0},
        {"tempo clamped", 48000.0, 1000.0, 1.0, 0.5, 1.0, 9600, 4800, 9600.0},
        {"truncated toward zero at 44.1 kHz", 44100.0, 140.0, 0.25, 0.125, 4.0, 4725, 2362, 75600.0},
        {"shortest loop at 8 kHz", 8000.0, 300.0, 0.015625, 0.015625, 0.25, 25, 25, 400.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine engine;
        engine.prepare (c.sampleRate);
        Settings settings;
        settings.capture = true;
        settings.bpm = c.bpm;
        settings.startBeats = c.startBeats;
        settings.endBeats = c.endBeats;
        settings.sweepBeats = c.sweepBeats;
        processFrame (engine, 0.0f, 0.0f, settings);

        ASSERT_TRUE (engine.isLooping);
        EXPECT_EQ (engine.startLength, c.startLength);
        EXPECT_EQ (engine.endLength, c.endLength);
        EXPECT_EQ (engine.loopLength, c.startLength);
        EXPECT_DOUBLE_EQ (engine.view().sweepSamples, c.sweepSamples);
    }
}

TEST (LoopLengths, ManualModeStartsAtTheTightenedLength)
{
    struct Case
    {
        float tighten;
        std::int32_t loopLength;
    };
    // Halfway is the geometric mean, the square root of 24,000 * 1,500 = 6,000, not the average of
    // 12,750.
    const Case cases[] = {{0.0f, 24000}, {0.5f, 6000}, {1.0f, 1500}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tighten);
        Engine engine;
        engine.prepare (48000.0);
        Settings settings;
        settings.capture = true;
        settings.manualMode = true;
        settings.tighten = c.tighten;
        processFrame (engine, 0.0f, 0.0f, settings);

        EXPECT_EQ (engine.startLength, 24000);
        EXPECT_EQ (engine.endLength, 1500);
        EXPECT_EQ (engine.loopLength, c.loopLength);
        EXPECT_EQ (engine.view().fadeRemaining, 0) << "the first length is taken without a crossfade";
    }
}

TEST (LoopLengths, SettingsChangedWhileLoopingWaitForTheNextCapture)
{
    Engine engine;
    engine.prepare (48000.0);
    Settings settings;
    settings.capture = true;
    processFrame (engine, 0.0f, 0.0f, settings);
    ASSERT_EQ (engine.startLength, 24000);

    settings.bpm = 60.0;
    settings.startBeats = 2.0;
    settings.endBeats = 0.5;
    settings.sweepBeats = 1.0;
    feed (engine, constant (0.0f), constant (0.0f), 0, 1000, settings);
    EXPECT_EQ (engine.startLength, 24000);
    EXPECT_EQ (engine.endLength, 1500);
    EXPECT_DOUBLE_EQ (engine.view().sweepSamples, 192000.0);

    // Once the loop has ended, the next captured frame reads the new settings: at 60 BPM a beat is
    // 48,000 frames, so 2, 0.5 and 1 beats give 96,000, 24,000 and 48,000.
    releaseUntilEnded (engine, settings);
    processFrame (engine, 0.0f, 0.0f, settings);
    EXPECT_EQ (engine.startLength, 96000);
    EXPECT_EQ (engine.endLength, 24000);
    EXPECT_DOUBLE_EQ (engine.view().sweepSamples, 48000.0);
}

TEST (LoopLengths, ManualLengthFollowsTightenStepsOfAboutAFrame)
{
    // Steps that move the length by about a frame, each held past its
    // crossfade: the loop is then the rule's length for that tighten,
    // truncated, however close it came to a frame boundary.
    Engine engine;
    engine.prepare (48000.0);
    Settings settings;
    settings.capture = true;
    settings.manualMode = true;
    settings.tighten = 0.3f;
    processFrame (engine, 0.0f, 0.0f, settings);
    ASSERT_EQ (engine.startLength, 24000);
    ASSERT_EQ (engine.endLength, 1500);

    std::mt19937 rng (7);
    // Near a tighten of 0.3 the loop is about 10,447 frames long and the largest step moves it by
    // about 0.43 of a frame, so the walk keeps passing close to truncation boundaries.
    std::uniform_real_distribution<float> step (-1.5e-5f, 1.5e-5f);
    int wrong = 0;
    for (int n = 0; n < 600; ++n)
    {
        settings.tighten = std::clamp (settings.tighten + step (rng), 0.0f, 1.0f);
        // A 5 ms crossfade is 240 frames here, so 250 leaves none running into the next step.
        for (int frame = 0; frame < 250; ++frame)
            processFrame (engine, 0.0f, 0.0f, settings);

        const auto exact = contractedLength<double> (24000.0, 1500.0, (double) settings.tighten);
        const auto expected = std::clamp (static_cast<std::int32_t> (exact), 1500, 24000);
        // The counter rises on every mismatch, but only the first one adds a message; the total is
        // checked after the loop.
        if (engine.loopLength != expected && wrong++ == 0)
            ADD_FAILURE() << "tighten " << settings.tighten << ": " << engine.loopLength << " frames, not "
                          << expected << " (" << exact << ")";
    }
    EXPECT_EQ (wrong, 0);
}
