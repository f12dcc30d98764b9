/*
 * Plays captured loops through an engine, mostly frame by frame, and checks when and to what
 * length they contract. A shared helper records one second of distinct samples and captures, so
 * lengths can be compared with a separately computed geometric law and a played sample can be
 * traced to its input frame. In automatic mode the length may change only where a repeat ends. In
 * manual mode it follows tighten at once, but through a crossfade that must finish before the next
 * change starts.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double startFrames = 24000.0; // one beat at 120 BPM, 48 kHz
constexpr double endFrames = 1500.0;    // a sixteenth

// Geometric interpolation from the start to the end length, evaluated in long double.
long double lawLength (long double fraction)
{
    // The ratio 1,500 / 24,000 is exactly 1/16, so dividing in double before widening loses
    // nothing. A fraction of 0.5 gives 24,000 / 4 = 6,000.
    return static_cast<long double> (startFrames) *
           std::exp (fraction * std::log (static_cast<long double> (endFrames / startFrames)));
}

// Records 1 s of distinct samples, then captures with the given settings in a one-frame block.
void recordAndCapture (Engine& engine, const Settings& settings)
{
    engine.prepare (48000.0);
    feed (engine, uniqueSample, uniqueSample, 0, 48000, withCapture (settings, false));
    // The capture frame is input frame 48,000, so the captured region ends at frame 47,999. This
    // frame also plays the first frame of the loop, which is why the tests count it in their
    // totals.
    processFrame (engine, 0.0f, 0.0f, withCapture (settings, true));
    ASSERT_TRUE (engine.isLooping);
}

// The input frame that region offset k of the capture above holds.
float regionSample (const Engine& engine, std::int32_t position)
{
    // The onset can carry a position past the region's end, and the modulo wraps it to the start:
    // with 24,000 frames, an onset of 100 and position 23,950, this reads input frame 24,050.
    return uniqueSample (48000 - engine.startLength +
                         (engine.view().onsetOffset + position) % engine.startLength);
}
} // namespace

TEST (Contraction, AutomaticLengthChangesAtRepeatBoundariesAlongTheGeometricLaw)
{
    Settings settings;
    settings.capture = true;
    settings.sweepBeats = 2.0; // 48,000 frames
    Engine engine;
    recordAndCapture (engine, settings);
    const double sweep = 48000.0;

    std::vector<std::int32_t> lengths{engine.loopLength};
    std::int64_t elapsed = 1;
    std::int64_t repeatStart = 0;
    while (elapsed < 120000)
    {
        const auto before = engine.loopLength;
        processFrame (engine, 0.0f, 0.0f, settings);
        ++elapsed;
        // Position zero after a frame means that a repeat has just ended, the one point where a
        // new length may appear.
        if (engine.view().playPosition != 0)
        {
            ASSERT_EQ (engine.loopLength, before) << "changed inside a repeat at frame " << elapsed;
            continue;
        }
        ASSERT_EQ (elapsed - repeatStart, before) << "a repeat lasts its length";
        repeatStart = elapsed;
        const long double fraction = std::min (1.0L, static_cast<long double> (elapsed) / sweep);
        const long double expected = lawLength (fraction);
        // The engine truncates the law's length, so it may lie up to a frame below it; the tiny
        // upper margin covers rounding where the law lands on a whole number. The first boundary
        // comes at frame 24,000 of 48,000, which gives 6,000.
        EXPECT_GT (engine.loopLength, expected - 1.0L) << "frame " << elapsed;
        EXPECT_LE (engine.loopLength, expected + 1.0e-6L) << "frame " << elapsed;
        lengths.push_back (engine.loopLength);
    }

    ASSERT_GE (lengths.size(), 4u);
    EXPECT_EQ (lengths[0], 24000);
    EXPECT_EQ (lengths[1], 6000) << "halfway through the sweep a beat has become a quarter";
    for (std::size_t k = 1; k < lengths.size(); ++k)
        EXPECT_LE (lengths[k], lengths[k - 1]);
    EXPECT_EQ (lengths.back(), 1500);
    EXPECT_EQ (engine.loopLength, 1500) << "the length stays at the end once the sweep is over";
}

TEST (Contraction, EndLongerThanStartNeverContracts)
{
    for (const bool manual : {false, true})
    {
        SCOPED_TRACE (manual);
        Settings settings;
        settings.capture = true;
        settings.endBeats = 2.0;
        // A quarter beat is 6,000 frames, so the 102,400 frames played below outlast the sweep and
        // cross several repeat boundaries. Tighten at one asks for the full contraction in the
        // manual pass.
        settings.sweepBeats = 0.25;
        settings.manualMode = manual;
        settings.tighten = 1.0f;
        Engine engine;
        recordAndCapture (engine, settings);
        for (int block = 0; block < 400; ++block)
        {
            feed (engine, constant (0.0f), constant (0.0f), 0, 256, settings);
            ASSERT_EQ (engine.loopLength, 24000);
        }
    }
}

TEST (Contraction, ManualLengthChangeCrossfadesOverFiveMilliseconds)
{
    // Both ways into a manual change: already in manual mode, and switching over from automatic.
    for (const bool startManual : {true, false})
    {
        SCOPED_TRACE (startManual);
        Settings settings;
        settings.capture = true;
        settings.manualMode = startManual;
        settings.sweepBeats = 64.0; // slow, so the automatic length is still the start length
        Engine engine;
        recordAndCapture (engine, settings);
        feed (engine, constant (0.0f), constant (0.0f), 0, 9999, settings);
        ASSERT_EQ (engine.loopLength, 24000);
        ASSERT_EQ (engine.view().playPosition, 10000);

        settings.manualMode = true;
        settings.tighten = 0.5f;
        // The crossfade covers j from 0 to 239; the extra pass at 240 is the first frame on the
        // new loop alone, at position 4,000 + 240.
        for (int j = 0; j <= 240; ++j)
        {
            processFrame (engine, 0.0f, 0.0f, settings);
            ASSERT_EQ (engine.loopLength, 6000);
            ASSERT_EQ (engine.view().fadeOldLength, 24000);
            ASSERT_EQ (engine.view().fadeRemaining, std::max (0, 239 - j));

            // The new loop wraps the play position into its length; the old one goes on beside it.
            const float newSample = regionSample (engine, 10000 % 6000 + j);
            const float oldSample = regionSample (engine, 10000 + j);
            // If the two samples were equal, the blend checks below would pass whatever the
            // weights were.
            ASSERT_NE (newSample, oldSample);
            const float w = static_cast<float> (j) / 240.0f;
            if (j == 0)
                ASSERT_EQ (engine.view().heldLeft, oldSample) << "the crossfade starts at the old loop alone";
            else if (j == 240)
                ASSERT_EQ (engine.view().heldLeft, newSample) << "and ends at the new loop alone";
            else
                ASSERT_NEAR (engine.view().heldLeft, newSample * w + oldSample * (1.0f - w), 1.0e-6f) << j;
        }
    }
}

TEST (Contraction, FastTightenSweepMovesInStepsOnePerCrossfade)
{
    Settings settings;
    settings.capture = true;
    settings.manualMode = true;
    Engine engine;
    recordAndCapture (engine, settings);

    std::vector<std::int64_t> changeFrames;
    for (std::int64_t frame = 0; frame < 3000; ++frame)
    {
        settings.tighten = static_cast<float> (std::min<std::int64_t> (frame, 1000)) / 1000.0f;
        const auto before = engine.loopLength;
        processFrame (engine, 0.0f, 0.0f, settings);
        if (engine.loopLength == before)
            continue;
        changeFrames.push_back (frame);
        const long double expected = lawLength (static_cast<long double> (settings.tighten));
        EXPECT_GT (engine.loopLength, expected - 1.0L) << frame;
        EXPECT_LE (engine.loopLength, expected + 1.0e-6L) << frame;
    }

    ASSERT_GE (changeFrames.size(), 2u);
    EXPECT_EQ (changeFrames.front(), 1) << "the first change starts with the first differing length";
    for (std::size_t k = 1; k < changeFrames.size(); ++k)
        EXPECT_EQ (changeFrames[k] - changeFrames[k - 1], 240)
            << "a new change waits for the running crossfade";
    // The changes fall at frames 1, 241, 481, 721, 961 and 1,201. Tighten reaches one at frame
    // 1,000, so the last change is the one that lands on 1,500.
    EXPECT_EQ (changeFrames.size(), 6u);
    EXPECT_EQ (engine.loopLength, 1500);
}

TEST (Contraction, LeavingManualModeContinuesFromTheCurrentLength)
{
    Settings settings;
    settings.capture = true;
    settings.manualMode = true;
    settings.tighten = 0.5f;
    settings.sweepBeats = 8.0; // 192,000 frames
    Engine engine;
    recordAndCapture (engine, settings);
    ASSERT_EQ (engine.loopLength, 6000);
    feed (engine, constant (0.0f), constant (0.0f), 0, 10000, settings);

    settings.manualMode = false;
    // Frames played in manual mode do not count toward the sweep: its position is derived from the
    // current length, 96,000, plus the one frame processed here.
    processFrame (engine, 0.0f, 0.0f, settings);
    // Length 6,000 sits halfway along the curve from 24,000 to 1,500.
    EXPECT_NEAR (engine.view().elapsedSamples, 96001.0, 1.0e-6);

    std::int64_t frames = 1;
    while (engine.view().playPosition != 0)
    {
        ASSERT_EQ (engine.loopLength, 6000);
        processFrame (engine, 0.0f, 0.0f, settings);
        ++frames;
    }
    // After 10,001 manual frames the play position is 4,001, so the repeat ends on frame 1,999 of
    // the automatic run, where the law gives about 5,829.
    const long double expected = lawLength ((96000.0L + frames) / 192000.0L);
    EXPECT_GT (engine.loopLength, expected - 1.0L);
    EXPECT_LE (engine.loopLength, expected + 1.0e-6L);
    EXPECT_LT (engine.loopLength, 6000);
    EXPECT_GT (engine.loopLength, 5700) << "at most one 6,000-frame repeat further along, not restarted";
}
