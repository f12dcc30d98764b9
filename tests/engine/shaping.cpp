/*
 * Checks, one frame at a time, what happens to a recorded sample as the loop replays it: the fades
 * at the ends of a repeat, the decay envelope within it and the crusher's rounding and holding.
 * Each test records a known signal, captures it and plays on with silent input while reading
 * view().heldLeft, which shows these stages without the gate's opening ramp. Where a test needs
 * the position or length of a frame from the engine, it reads them before processFrame, because
 * the call moves them on.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
struct Loop
{
    double sampleRate = 48000.0;
    double bpm = 120.0;
    double beats = 1.0;
    std::int32_t forcedLength = 0; // lengths the settings cannot reach are set on the engine directly
};

// Records 1 s of input at the loop's rate, then captures a loop that does not contract.
void startLoop (Engine& engine, const Loop& loop, const Signal& input, Settings settings)
{
    engine.prepare (loop.sampleRate);
    settings.bpm = loop.bpm;
    // Equal start and end lengths leave the sweep nothing to shorten, so the loop length stays
    // fixed while a test counts positions.
    settings.startBeats = settings.endBeats = loop.beats;
    feed (engine, input, input, 0, static_cast<std::int64_t> (loop.sampleRate),
          withCapture (settings, false));
    // This single frame is the rising edge that sets the lengths, so a forced length has to be
    // applied after it.
    processFrame (engine, 0.0f, 0.0f, withCapture (settings, true));
    // Back to the start of the first repeat, which the capture frame has begun.
    if (loop.forcedLength > 0)
        engine.forceLoopLengthForTest (loop.forcedLength);
    else
        engine.restartRepeatForTest();
}

// The input frame that a position of the repeat reads.
float regionSample (const Engine& engine, const Signal& input, std::int64_t recorded, std::int32_t position)
{
    // The region is the last startLength frames before the capture; a repeat starts onsetOffset
    // frames into it and wraps. With recorded at 48,000, a startLength of 375 and an onset of 100,
    // position 300 gives (100 + 300) % 375 = 25 and reads frame 47,625 + 25 = 47,650.
    return input (recorded - engine.startLength +
                  (engine.view().onsetOffset + position) % engine.startLength);
}
} // namespace

TEST (RepeatShaping, EdgeFadesSilenceTheFirstAndLastFrameOfEveryRepeat)
{
    struct Case
    {
        const char* name;
        Loop loop;
        std::int32_t length;
        // An eighth of the length, rounded down, and at most 1 ms: 375 / 8 gives 46, 383 / 8 gives
        // 47, and from 384 frames on the cap of 48 frames at 48 kHz holds.
        std::int32_t fade;
    };
    const Case cases[] = {
        {"shortest repeat", {48000.0, 120.0, 1.0, 16}, 16, 2},
        {"shortest at 8 kHz", {8000.0, 300.0, 0.015625}, 25, 3},
        {"shortest at 48 kHz", {48000.0, 300.0, 0.015625}, 150, 18},
        {"a 64th at 120", {48000.0, 120.0, 0.015625}, 375, 46},
        {"one frame below the full fade", {48000.0, 120.0, 1.0, 383}, 383, 47},
        {"full 1 ms fade", {48000.0, 234.375, 0.03125}, 384, 48},
        {"one beat", {48000.0, 120.0, 1.0}, 24000, 48},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine engine;
        startLoop (engine, c.loop, constant (0.5f), withCapture (Settings{}, true));
        ASSERT_EQ (engine.loopLength, c.length);

        // These are default settings, without the case's tempo and beats, so the position check
        // below also requires the captured length to stay as it was. The exact 0.5 needs them to
        // add no decay or crush.
        const auto held = withCapture (Settings{}, true);
        // A linear fade to 0.5 moves by 0.5 / fade per frame, 0.25 for a fade of 2; the small term
        // is room for rounding.
        const float maxStep = 0.5f / static_cast<float> (c.fade) + 1.0e-6f;
        float previous = 0.0f;
        for (std::int32_t frame = 0; frame < 3 * c.length; ++frame)
        {
            const auto p = frame % c.length;
            ASSERT_EQ (engine.view().playPosition, p);
            processFrame (engine, 0.0f, 0.0f, held);
            const float sample = engine.view().heldLeft;
            // The seam (where a repeat from an onset inside the region wraps
            // to the region's start) fades like the edges.
            const auto edge = std::min ({p, c.length - 1 - p, framesFromSeam (engine, c.length, p)});
            // With a 48-frame fade, a position 12 frames from the nearest edge expects 0.5 * 12 /
            // 48 = 0.125.
            if (edge == 0)
                ASSERT_EQ (sample, 0.0f) << "position " << p;
            else if (edge >= c.fade)
                ASSERT_EQ (sample, 0.5f) << "position " << p;
            else
                ASSERT_NEAR (sample, 0.5f * static_cast<float> (edge) / static_cast<float> (c.fade), 1.0e-7f)
                    << p;
            ASSERT_LE (std::abs (sample - previous), maxStep) << "click at position " << p;
            previous = sample;
        }
    }
}

TEST (RepeatShaping, EveryRepeatOfAContractingLoopStartsAndEndsSilent)
{
    // 8 kHz, 300 BPM: a quarter beat (400 frames) contracting to a 64th (25 frames) over 6,400 frames.
    Engine engine;
    engine.prepare (8000.0);
    Settings settings;
    settings.bpm = 300.0;
    settings.startBeats = 0.25;
    settings.endBeats = 0.015625;
    settings.sweepBeats = 4.0;
    feed (engine, constant (0.5f), constant (-0.5f), 0, 8000, settings);
    settings.capture = true;

    std::vector<std::int32_t> lengthsSeen;
    for (int frame = 0; frame < 10000; ++frame)
    {
        // Read before the frame is processed, since the call can finish a repeat and set the
        // length of the next one.
        const auto p = engine.isLooping ? engine.view().playPosition : 0;
        const auto length = engine.isLooping ? engine.loopLength : 0;
        processFrame (engine, 0.0f, 0.0f, settings);
        if (frame == 0)
            continue; // the capture frame: the length was set within it
        if (lengthsSeen.empty() || lengthsSeen.back() != length)
            lengthsSeen.push_back (length);
        if (p == 0 || p == length - 1)
        {
            ASSERT_EQ (engine.view().heldLeft, 0.0f)
                << "frame " << frame << " position " << p << " of " << length;
            ASSERT_EQ (engine.view().heldRight, 0.0f);
        }
        else
        {
            // Opposite signs in the two channels would expose a mix-up, and the strict comparison
            // allows no silent frame inside a repeat.
            ASSERT_GT (engine.view().heldLeft, 0.0f);
            ASSERT_LT (engine.view().heldRight, 0.0f);
        }
    }
    EXPECT_GE (lengthsSeen.size(), 5u);
    EXPECT_EQ (lengthsSeen.front(), 400);
    EXPECT_EQ (lengthsSeen.back(), 25);
}

TEST (RepeatShaping, DecayEnvelopeFallsByTheTabulatedRate)
{
    struct Case
    {
        float decay;
        double k;              // rate per repeat of the exponential envelope
        // Follows from k as ln(1000) / k: 6.908 / 16.67 = 0.414. For a k of 3.846 the result
        // exceeds 1, so the repeat ends before the envelope gets there.
        double minus60dBPoint; // fraction of the repeat, or 0 when the repeat ends above -60 dB
        double tableRounding = 0.0;
    };
    const Case cases[] = {
        {0.0f, 400.0, 0.0173, 0.00005},
        {0.25f, 16.67, 0.414, 0.0005},
        {0.5f, 3.846, 0.0},
        {0.75f, 0.6494, 0.0},
        {1.0f, 0.0, 0.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.decay);
        Settings settings;
        settings.decay = c.decay; // the first block after prepare starts the smoother at this value
        Engine engine;
        startLoop (engine, Loop{}, constant (0.5f), withCapture (settings, true));
        const auto length = engine.loopLength;
        ASSERT_EQ (length, 24000);

        const auto held = withCapture (settings, true);
        for (int repeat = 0; repeat < 2; ++repeat)
        {
            std::int32_t firstBelow = -1;
            for (std::int32_t p = 0; p < length; ++p)
            {
                processFrame (engine, 0.0f, 0.0f, held);
                const double env = engine.view().heldLeft / 0.5;
                // The 48-frame edge fades reach zero too, so positions inside them must not be
                // taken for the decay.
                if (p >= 48 && p < length - 48 && firstBelow < 0 && env <= 1.0e-3)
                    firstBelow = p;
                // At one hundredth of the repeat the envelope is exp (-k / 100), so the logarithm
                // gives k back. That is position 240, well past the edge fade; for a k of 400 the
                // level is exp (-4), about 0.018.
                if (p == length / 100 && c.k > 0.0)
                {
                    ASSERT_NEAR (-100.0 * std::log (env), c.k, c.k * 1.0e-3);
                }
                if (c.k == 0.0 && p >= 48 && p < length - 48)
                {
                    ASSERT_EQ (engine.view().heldLeft, 0.5f)
                        << "without decay only the edge fades shape the repeat";
                }
            }
            if (c.minus60dBPoint > 0.0)
            {
                const double fraction = static_cast<double> (firstBelow) / length;
                EXPECT_NEAR (fraction, c.minus60dBPoint, c.tableRounding + 1.0 / length);
                if (c.decay == 0.0f)
                {
                    EXPECT_LE (fraction, 0.0173) << "decay 0 is down by 60 dB within 1.73 % of the repeat";
                }
            }
            else
            {
                EXPECT_EQ (firstBelow, -1) << "the repeat ends above -60 dB";
            }
        }
    }
}

TEST (RepeatShaping, CrusherQuantisesAndHolds)
{
    struct Case
    {
        float crush;
        float levels; // 0: no quantisation
        std::int32_t hold;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1},
        {0.5f, 1024.0f, 16},
        {1.0f, 16.0f, 64},
    };

    // A 64th at 120 BPM: 375 frames, so repeats do not start on the 64-frame hold grid.
    const Loop loop{48000.0, 120.0, 0.015625};
    const std::int64_t recorded = 48000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.crush);
        Settings settings;
        settings.crush = c.crush;
        Engine engine;
        startLoop (engine, loop, uniqueSample, withCapture (settings, true));
        const auto length = engine.loopLength;
        ASSERT_EQ (length, 375);
        const std::int32_t fade = 46;

        const auto held = withCapture (settings, true);
        float previous = -1.0f;
        int computed = 0;
        for (std::int32_t frame = 0; frame < 3 * length; ++frame)
        {
            const auto p = frame % length;
            processFrame (engine, 0.0f, 0.0f, held);
            const float sample = engine.view().heldLeft;

            // The hold counts from the start of the repeat. With a hold of 64, new values come at
            // 0, 64, 128, 192, 256 and 320, and then at 0 of the next repeat after only 55 frames.
            if (p % c.hold != 0)
            {
                ASSERT_EQ (sample, previous) << "held value changed at position " << p;
                continue;
            }
            ++computed;
            if (p == 0)
            {
                ASSERT_EQ (sample, 0.0f) << "every repeat starts with a fresh (silent) value";
            }
            if (p >= fade && p < length - fade && framesFromSeam (engine, length, p) >= fade)
            {
                const float in = regionSample (engine, uniqueSample, recorded, p);
                const float expected = c.levels > 0.0f ? std::round (in * c.levels) / c.levels : in;
                ASSERT_EQ (sample, expected) << "position " << p;
            }
            if (c.levels > 0.0f)
            {
                // Applies to faded positions as well, so the rounding has to come after the fade.
                // The level counts are powers of two, which keeps the product exact.
                ASSERT_EQ (sample * c.levels, std::floor (sample * c.levels)) << "not on the grid at " << p;
            }
            previous = sample;
        }
        // Rounded up, because the short last hold counts too: 375 frames with a hold of 64 need 6
        // values, 18 over three repeats.
        const int perRepeat = (length + c.hold - 1) / c.hold;
        EXPECT_EQ (computed, 3 * perRepeat);
    }
}
