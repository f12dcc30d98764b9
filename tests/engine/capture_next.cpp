// Capture mode "next": the loop is the stretch that begins at the capture.
// It first plays through live, as if nothing had been captured; the first
// repeat follows one loop length after the capture point, joining the live
// pass without a step; contraction starts there; a release before it cancels.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr std::int64_t captureAt = 48000;

// A sine whose period (240 frames) divides the loop: the loop's start continues its end.
float periodic (std::int64_t n)
{
    return 0.5f * (float) std::sin (6.283185307179586 * 200.0 * (double) n / sampleRate);
}

Settings nextSettings()
{
    return quarterBeatLoop (CaptureMode::next);
}

// Feeds the signal up to the capture, then from it with capture on, in blocks of blockSize.
StereoBuffer captureNext (Engine& engine, const Signal& signal, std::int64_t frames, const Settings& settings,
                          int blockSize)
{
    engine.prepare (sampleRate);
    feed (engine, signal, signal, 0, captureAt, settings, blockSize);
    return feed (engine, signal, signal, captureAt, frames, withCapture (settings, true), blockSize);
}
} // namespace

TEST (CaptureNext, FirstRepeatStartsOneLoopLengthAfterTheCaptureAtAnyBlockSize)
{
    std::vector<float> firstOutput;
    for (const int blockSize : {1, 37, 256})
    {
        SCOPED_TRACE (blockSize);
        Engine engine;
        const auto out = captureNext (engine, scattered, 2 * quarterBeatFrames, nextSettings(), blockSize);
        ASSERT_EQ (engine.startLength, quarterBeatFrames);
        ASSERT_TRUE (engine.isLooping);

        // The live pass is the input itself, to the last frame before the join.
        for (std::int32_t k = 0; k < quarterBeatFrames; ++k)
            ASSERT_EQ (out.left[(std::size_t) k], scattered (captureAt + k)) << k;
        EXPECT_NE (out.left[quarterBeatFrames], scattered (captureAt + quarterBeatFrames))
            << "the repeat is heard from the join";

        // Once the gate is open the output is the region from its first frame,
        // through the 12 Hz DC blocker that starts at the join.
        const double pole = std::exp (-2.0 * M_PI * 12.0 / sampleRate);
        double previousIn = 0.0, previousOut = 0.0;
        const std::int32_t fade = 48; // the repeat's closing edge fade
        for (std::int32_t k = 0; k < quarterBeatFrames - fade; ++k)
        {
            const double loop = scattered (captureAt + k);
            const double blocked = loop - previousIn + pole * previousOut;
            previousIn = loop;
            previousOut = blocked;
            if (k > 240)
            {
                ASSERT_NEAR (out.left[(std::size_t) (quarterBeatFrames + k)], blocked, 1.0e-4) << k;
            }
        }

        if (firstOutput.empty())
            firstOutput = out.left;
        else
            EXPECT_EQ (out.left, firstOutput) << "the same samples at every block size";
    }
}

TEST (CaptureNext, ViewShowsTheLivePassCountingDownToTheLoop)
{
    Engine engine;
    engine.prepare (sampleRate);
    feed (engine, scattered, scattered, 0, captureAt, nextSettings());
    EXPECT_EQ (engine.view().stage, Engine::Stage::idle);

    const auto held = withCapture (nextSettings(), true);
    for (std::int32_t k = 0; k < quarterBeatFrames; ++k)
    {
        processFrame (engine, scattered (captureAt + k), 0.0f, held);
        if (k + 1 < quarterBeatFrames)
        {
            ASSERT_EQ (engine.view().stage, Engine::Stage::livePass) << k;
            ASSERT_EQ (engine.view().livePassRemaining, quarterBeatFrames - 1 - k) << k;
            ASSERT_FALSE (engine.isLooping);
        }
    }
    EXPECT_EQ (engine.view().stage, Engine::Stage::looping);
    EXPECT_EQ (engine.view().livePassRemaining, 0);
    EXPECT_TRUE (engine.isLooping);
}

TEST (CaptureNext, JoinContinuesAPeriodicInputWithoutAStepOrDip)
{
    for (const int blockSize : {1, 37, 256})
    {
        SCOPED_TRACE (blockSize);
        Engine engine;
        const auto out = captureNext (engine, periodic, 2 * quarterBeatFrames, nextSettings(), blockSize);
        const auto in = render (periodic, periodic, captureAt, 2 * quarterBeatFrames);
        const auto join = (std::size_t) quarterBeatFrames;

        const double own = largestSecondDifference (in.left, 0, in.left.size());
        EXPECT_LE (largestSecondDifference (out.left, join - 480, join + 480), 1.1 * own);

        // No dip either: over the join the output is the live input fading out under the
        // 5 ms gate and the repeat at full level fading in, through the 12 Hz DC blocker.
        const double pole = std::exp (-2.0 * M_PI * 12.0 / sampleRate);
        double previousIn = 0.0, previousOut = 0.0;
        for (std::size_t k = 0; k < 480; ++k)
        {
            const double loop = periodic (captureAt + (std::int64_t) k);
            const double blocked = loop - previousIn + pole * previousOut;
            previousIn = loop;
            previousOut = blocked;
            const double gate = std::min (1.0, (double) (k + 1) / 240.0);
            ASSERT_NEAR (out.left[join + k], in.left[join + k] * (1.0 - gate) + blocked * gate, 1.0e-4) << k;
        }
    }
}

TEST (CaptureNext, ReleaseDuringTheLivePassCancelsTheCapture)
{
    const auto settings = nextSettings();
    Engine engine;
    engine.prepare (sampleRate);
    feed (engine, scattered, scattered, 0, captureAt, settings);
    auto buffer = render (scattered, scattered, captureAt, 3 * quarterBeatFrames);
    const auto in = buffer;
    const int pressed = quarterBeatFrames / 2;
    engine.process (buffer.left.data(), buffer.right.data(), pressed, withCapture (settings, true));
    ASSERT_EQ (engine.view().stage, Engine::Stage::livePass);
    engine.process (buffer.left.data() + pressed, buffer.right.data() + pressed,
                    3 * quarterBeatFrames - pressed, settings);

    EXPECT_EQ (buffer.left, in.left) << "nothing but the input is heard";
    EXPECT_EQ (buffer.right, in.right);
    EXPECT_FALSE (engine.isLooping);
    EXPECT_EQ (engine.view().stage, Engine::Stage::idle);

    // The next press captures afresh.
    feed (engine, scattered, scattered, 0, quarterBeatFrames, withCapture (settings, true));
    EXPECT_TRUE (engine.isLooping);
}

TEST (CaptureNext, ContractionStartsWithTheFirstRepeatAndNoOnsetIsSought)
{
    auto settings = nextSettings();
    settings.manualMode = false;
    settings.sweepBeats = 1.0;
    settings.endBeats = 0.0625;
    // A loud burst in the middle of the region, where a search for onsets would start the repeats.
    const auto burst = [] (std::int64_t n)
    {
        const auto k = n - captureAt;
        return (k > 3000 && k < 3240 ? 0.9f : 0.05f) * scattered (n);
    };

    Engine engine;
    captureNext (engine, burst, quarterBeatFrames - 1, settings, 64);
    EXPECT_EQ (engine.view().stage, Engine::Stage::livePass);
    EXPECT_EQ (engine.loopLength, quarterBeatFrames);

    processFrame (engine, burst (captureAt + quarterBeatFrames - 1), 0.0f, withCapture (settings, true));
    ASSERT_TRUE (engine.isLooping);
    EXPECT_EQ (engine.view().elapsedSamples, 0.0) << "the contraction's clock starts at the first repeat";
    EXPECT_EQ (engine.view().onsetOffset, 0);

    processFrame (engine, 0.0f, 0.0f, withCapture (settings, true));
    EXPECT_EQ (engine.view().playPosition, 1);
    EXPECT_EQ (engine.view().heldLeft, burst (captureAt)) << "the first repeat starts at the capture point";

    feed (engine, constant (0.0f), constant (0.0f), 0, 2 * quarterBeatFrames, withCapture (settings, true));
    EXPECT_LT (engine.loopLength, quarterBeatFrames) << "and the loop contracts from there";
}
