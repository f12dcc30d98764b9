#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vorl;
using namespace vorl::test;

TEST (EngineConstants, DerivedValuesAt48kHz)
{
    Engine engine;
    engine.prepare (48000.0);

    EXPECT_EQ (engine.view().hopSize, 240);
    EXPECT_NEAR (engine.view().dcCoefficient, 0.9984304f, 1.0e-7f);
}

TEST (EngineConstants, SmoothingFactorMeasuredFromOneFrameOfMixStep)
{
    Engine engine;
    engine.prepare (48000.0);
    Settings settings;
    settings.mix = 0.0f; // the first block after a reset starts the smoother here
    processFrame (engine, 0.0f, 0.0f, settings);
    ASSERT_EQ (engine.view().mixSmoothed, 0.0f);

    settings.mix = 1.0f;
    processFrame (engine, 0.0f, 0.0f, settings);
    EXPECT_NEAR (engine.view().mixSmoothed, 0.0041580f, 5.0e-8f);
}

TEST (EngineConstants, GateRampTakes240FramesAt48kHz)
{
    Engine engine;
    engine.prepare (48000.0);
    const auto held = withCapture (Settings{}, true);

    processFrame (engine, 0.0f, 0.0f, held);
    EXPECT_NEAR (engine.view().loopGain, 1.0 / 240.0, 1.0e-9);

    for (int frame = 2; frame <= 240; ++frame)
        processFrame (engine, 0.0f, 0.0f, held);
    // 240 float steps of 1/240 leave at most a rounding residue, which the next frame removes.
    EXPECT_NEAR (engine.view().loopGain, 1.0f, 1.0e-5f);

    processFrame (engine, 0.0f, 0.0f, held);
    EXPECT_EQ (engine.view().loopGain, 1.0f);
}

struct RateCase
{
    double requested;
    double expectedRate;
    std::int32_t hopSize;
};

TEST (EngineConstants, AnalysisAndDcBlockerFollowTheClampedRate)
{
    const RateCase cases[] = {
        {44100.0, 44100.0, 220},
        {48000.0, 48000.0, 240},
        {1000.0, 8000.0, 40},
        {1.0e6, 384000.0, 1920},
        {-std::numeric_limits<double>::infinity(), 8000.0, 40},
        {std::numeric_limits<double>::infinity(), 384000.0, 1920},
        {std::numeric_limits<double>::quiet_NaN(), 48000.0, 240},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        Engine engine;
        engine.prepare (c.requested);
        const auto view = engine.view();
        EXPECT_EQ (view.sampleRate, c.expectedRate);
        EXPECT_EQ (view.hopSize, c.hopSize);
        EXPECT_NEAR (view.dcCoefficient, std::exp (-2.0 * M_PI * 12.0 / c.expectedRate), 1.0e-7);
    }
}

namespace
{
// Quiet, distinct samples (energy far below any burst), with two bursts of
// three 5 ms hops each: a loud one `loudAt` and a softer one `softAt`, the
// latter too soft to count as the onset while the loud one is in view.
Signal quietWithBursts (std::int64_t loudAt, std::int64_t softAt, std::int64_t hop)
{
    return [=] (std::int64_t n)
    {
        if (n >= loudAt && n < loudAt + 3 * hop)
            return 0.9f;
        if (n >= softAt && n < softAt + 3 * hop)
            return 0.6f;
        return 0.1f * uniqueSample (n);
    };
}
} // namespace

TEST (EngineConstants, LongestLoopReachesBackSixteenSecondsAtEveryRate)
{
    for (const double rate : {8000.0, 44100.0, 96000.0})
    {
        SCOPED_TRACE (rate);
        Engine engine;
        engine.prepare (rate);
        const auto hop = static_cast<std::int64_t> (engine.view().hopSize);
        const auto sixteenSeconds = static_cast<std::int64_t> (16.0 * rate);
        const auto captureAt = sixteenSeconds + static_cast<std::int64_t> (rate);
        const auto regionStart = captureAt - sixteenSeconds;
        const auto input = quietWithBursts (regionStart + hop / 2, regionStart + sixteenSeconds / 2, hop);

        // Eight beats at 30 BPM: sixteen seconds.
        Settings settings;
        settings.bpm = 30.0;
        settings.startBeats = settings.endBeats = 8.0;
        feed (engine, input, input, 0, captureAt, settings, 4096);
        processFrame (engine, 0.0f, 0.0f, withCapture (settings, true));
        ASSERT_TRUE (engine.isLooping);
        ASSERT_EQ (engine.startLength, sixteenSeconds);

        // The analysis still holds the oldest hops: the loud burst, not the soft one, is the onset.
        const auto onset = engine.view().onsetOffset;
        EXPECT_GE (onset, hop / 4);
        EXPECT_LE (onset, 3 * hop / 2);

        // And the history the oldest audio: read the region from its first frame on.
        engine.forceLoopLengthForTest (engine.startLength);
        const auto fade = static_cast<std::int64_t> (0.001 * rate);
        const auto held = withCapture (settings, true);
        std::int64_t played = 0;
        std::int64_t frames = fade + 1; // up to the first frame past the edge fade
        while (played + frames <= sixteenSeconds - fade)
        {
            feed (engine, constant (0.0f), constant (0.0f), 0, frames, held, static_cast<int> (frames));
            played += frames;
            const auto position = played - 1;
            ASSERT_EQ (engine.view().heldLeft, input (regionStart + position)) << "position " << position;
            frames = 997;
        }
    }
}

TEST (EngineConstants, PreparingAgainTakesTheNewRateAndResets)
{
    Engine engine;
    engine.prepare (48000.0);
    feed (engine, constant (0.5f), constant (0.5f), 0, 1000, withCapture (Settings{}, false));
    processFrame (engine, 0.0f, 0.0f, withCapture (Settings{}, true));
    ASSERT_TRUE (engine.isLooping);

    engine.prepare (44100.0);
    EXPECT_EQ (engine.view().sampleRate, 44100.0);
    EXPECT_FALSE (engine.isLooping);
    EXPECT_EQ (engine.view().recordedCount, 0);
    const auto silent = [] (float s) { return s == 0.0f; };
    EXPECT_TRUE (std::all_of (engine.view().historyLeft.begin(), engine.view().historyLeft.end(), silent));
}
