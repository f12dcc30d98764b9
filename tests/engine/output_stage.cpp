/*
 * Checks what the engine puts out while its loop gate is shut, opening, open and closing. Each
 * test first feeds a sine with capture off, so that there is recorded audio to loop, then turns
 * capture on and judges the output samples or the gain in view(). Shut must leave exactly the dry
 * signal times the gain, and open must leave no dry signal at all. The sine's constant offset
 * gives the DC blocker something to remove.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
float sine (std::int64_t n)
{
    return 0.6f * std::sin (0.05f * static_cast<float> (n)) + 0.2f;
}

float otherDry (std::int64_t n)
{
    return -uniqueSample (n + 11);
}
} // namespace

TEST (OutputStage, GateClosedAfterReleaseLeavesDryTimesGainWhileTheChainRingsOn)
{
    Engine engine;
    engine.prepare (48000.0);
    Settings settings;
    settings.outputGain = 1.5f;
    settings.effects.delay = 0.8f;
    settings.effects.room = 0.8f;
    feed (engine, sine, sine, 0, 30000, settings);
    feed (engine, sine, sine, 0, 20000, withCapture (settings, true));
    releaseUntilEnded (engine, settings);
    ASSERT_FALSE (engine.isLooping);

    // The input changes from the sine to other signals, and a copy is kept because processBuffer
    // overwrites its buffer.
    const auto in = render (otherDry, uniqueSample, 0, 20000);
    auto out = in;
    processBuffer (engine, out, settings);
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        // Exact equality, not a tolerance: a gate left slightly open would let the ringing delay
        // and room into the sum and fail here.
        ASSERT_EQ (out.left[i], in.left[i] * 1.5f) << i;
        ASSERT_EQ (out.right[i], in.right[i] * 1.5f) << i;
    }
}

TEST (OutputStage, FullMixWithTheGateOpenRemovesTheDrySignal)
{
    // Two engines that differ only in the dry input while the loop plays.
    Engine a;
    Engine b;
    StereoBuffer outA, outB;
    for (auto* engine : {&a, &b})
    {
        engine->prepare (48000.0);
        feed (*engine, sine, sine, 0, 48000, Settings{});
    }
    const auto held = withCapture (Settings{}, true);
    // Both engines have recorded the same sine up to here, so they hold the same loop and only the
    // dry input can make the outputs differ.
    outA = feed (a, uniqueSample, uniqueSample, 0, 10000, held, 1);
    outB = feed (b, otherDry, sine, 0, 10000, held, 1);

    // While the gate opens the dry signal is still heard (its last trace is below float resolution).
    for (std::size_t i = 0; i < 200; ++i)
        ASSERT_NE (outA.left[i], outB.left[i]) << i;
    // The gate takes 5 ms, 240 frames at 48 kHz, plus one frame it may need to land; from 241 on
    // the outputs must match bit for bit.
    for (std::size_t i = 241; i < outA.left.size(); ++i)
    {
        ASSERT_EQ (outA.left[i], outB.left[i]) << i;
        ASSERT_EQ (outA.right[i], outB.right[i]) << i;
    }
}

TEST (OutputStage, LoopIsHeardThroughTheDcBlocker)
{
    Engine engine;
    engine.prepare (48000.0);
    feed (engine, sine, sine, 0, 48000, Settings{});
    const auto held = withCapture (Settings{}, true);

    // A 12 Hz one-pole DC blocker, run here in double on the loop signal.
    const double pole = std::exp (-2.0 * M_PI * 12.0 / 48000.0);
    double previousIn = 0.0, previousOut = 0.0;
    double sumOut = 0.0, sumLoop = 0.0;
    const int frames = 96000;
    for (int i = 0; i < frames; ++i)
    {
        // Zero dry input, so the output is the loop's alone.
        const auto out = processFrame (engine, 0.0f, 0.0f, held);
        const double loop = engine.view().heldLeft;
        const double blocked = loop - previousIn + pole * previousOut;
        previousIn = loop;
        previousOut = blocked;
        // The reference filter runs from the first frame to build up the same state, but is
        // compared only once the gate no longer scales the output.
        if (i >= 241)
        {
            ASSERT_NEAR (out[0], blocked, 1.0e-4) << i;
        }
        // Averages over the second half only, long after the filter's start has decayed.
        if (i >= frames / 2)
        {
            sumOut += out[0];
            sumLoop += loop;
        }
    }
    // The sine's offset of 0.2 is in the loop but not in what is heard.
    EXPECT_GT (sumLoop / (frames / 2), 0.15);
    EXPECT_LT (std::abs (sumOut / (frames / 2)), 0.01);
}

TEST (OutputStage, GateRampLandsExactlyOnOneAndZeroWithinFiveMilliseconds)
{
    for (const double rate : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0})
    {
        SCOPED_TRACE (rate);
        // 5 ms, and the frame a ramp in steps of 1/(5 ms) may need to land.
        const auto fastest = static_cast<int> (std::floor (0.005 * rate));
        // At 44100 Hz, 5 ms is 220.5 frames, which gives 220 as fastest and 222 as slowest.
        const auto slowest = static_cast<int> (std::ceil (0.005 * rate)) + 1;
        Engine engine;
        engine.prepare (rate);
        feed (engine, sine, sine, 0, static_cast<std::int64_t> (rate), Settings{}, 4096);
        const auto held = withCapture (Settings{}, true);
        const auto released = withCapture (Settings{}, false);

        float previous = 0.0f;
        int frames = 0;
        // Waits for exactly 1.0f; the frame limit inside ends the test if the ramp never lands
        // there.
        while (engine.view().loopGain != 1.0f)
        {
            processFrame (engine, 0.0f, 0.0f, held);
            ASSERT_GT (engine.view().loopGain, previous);
            ASSERT_LE (engine.view().loopGain, 1.0f);
            previous = engine.view().loopGain;
            ASSERT_LE (++frames, slowest);
        }
        EXPECT_GE (frames, fastest);
        for (int i = 0; i < 100; ++i)
        {
            processFrame (engine, 0.0f, 0.0f, held);
            ASSERT_EQ (engine.view().loopGain, 1.0f);
        }

        // previous still holds 1 from the rise, so the first released frame must already be lower.
        frames = 0;
        while (engine.isLooping)
        {
            processFrame (engine, 0.0f, 0.0f, released);
            ASSERT_LT (engine.view().loopGain, previous);
            ASSERT_GE (engine.view().loopGain, 0.0f);
            ASSERT_TRUE (engine.view().loopGain > 0.0f || !engine.isLooping)
                << "the loop ends with the frame that closes the gate";
            previous = engine.view().loopGain;
            ASSERT_LE (++frames, slowest);
        }
        EXPECT_EQ (engine.view().loopGain, 0.0f);
        EXPECT_GE (frames, fastest);
    }
}
