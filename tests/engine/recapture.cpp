// Restarting a playing loop (a played note while a loop plays): the loop's
// gate closes as on a release, the region is captured afresh once the loop
// is silent, and the new loop fades in, without a click and without the
// gate's level ever jumping.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr std::int64_t captureAt = 48000;
constexpr int fiveMs = 240;

float sine (std::int64_t n)
{
    return 0.5f * (float) std::sin (6.283185307179586 * 97.0 * (double) n / sampleRate);
}

Settings loopSettings (double startBeats)
{
    Settings settings;
    settings.bpm = 120.0;
    settings.startBeats = startBeats;
    settings.endBeats = 0.015625;
    settings.manualMode = true; // no contraction: the lengths stay put
    return settings;
}

// An engine one second into a sine, then capturing a one-beat loop that has
// played for `playFrames`.
void startLoop (Engine& engine, std::int64_t playFrames, StereoBuffer* output = nullptr)
{
    engine.prepare (sampleRate);
    feed (engine, sine, sine, 0, captureAt, loopSettings (1.0));
    auto played = feed (engine, sine, sine, captureAt, playFrames, withCapture (loopSettings (1.0), true));
    if (output != nullptr)
        *output = played;
}
} // namespace

// Runs frames captureAt .. captureAt + frames of the sine in blocks of 64,
// with `first` for the first block and `rest` after it.
StereoBuffer runFrom (Engine& engine, std::int64_t at, int frames, const Settings& first,
                      const Settings& rest)
{
    auto buffer = render (sine, sine, at, frames);
    for (int start = 0; start < frames; start += 64)
        engine.process (buffer.left.data() + start, buffer.right.data() + start,
                        std::min (64, frames - start), start == 0 ? first : rest);
    return buffer;
}

TEST (Recapture, WithoutAPlayingLoopTheFlagChangesNothing)
{
    // Before any capture, and in the block that captures: not one sample differs.
    for (const bool capture : {false, true})
    {
        SCOPED_TRACE (capture);
        Engine plain, flagged;
        for (auto* e : {&plain, &flagged})
        {
            e->prepare (sampleRate);
            feed (*e, sine, sine, 0, captureAt, loopSettings (1.0));
        }
        const auto settings = withCapture (loopSettings (1.0), capture);
        auto flaggedSettings = settings;
        flaggedSettings.recapture = true;

        const auto a = runFrom (plain, captureAt, 4096, settings, settings);
        const auto b = runFrom (flagged, captureAt, 4096, flaggedSettings, settings);
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
        EXPECT_EQ (plain.isLooping, flagged.isLooping);
        EXPECT_EQ (plain.view().playPosition, flagged.view().playPosition);
    }
}

TEST (Recapture, ReleasesThenCapturesTheRegionAgainWithTheNewLengths)
{
    Engine engine;
    startLoop (engine, 10000);
    ASSERT_TRUE (engine.isLooping);
    ASSERT_EQ (engine.startLength, 24000);
    ASSERT_FLOAT_EQ (engine.view().loopGain, 1.0f);

    // A quarter beat this time.
    auto settings = withCapture (loopSettings (0.25), true);
    auto restart = settings;
    restart.recapture = true;

    std::vector<float> gains;
    for (int n = 0; n < 3 * fiveMs; ++n)
    {
        processFrame (engine, 0.0f, 0.0f, n == 0 ? restart : settings);
        gains.push_back (engine.view().loopGain);
        if (n < fiveMs)
        {
            EXPECT_EQ (engine.startLength, 24000) << "frame " << n << ": captured before the loop was silent";
        }
    }

    // The gate falls to silence in 5 ms, the new loop starts there and its
    // gate rises again, never by more than one step per frame.
    const auto silentAt = std::find (gains.begin(), gains.end(), 0.0f) - gains.begin();
    EXPECT_NEAR ((double) silentAt, fiveMs - 1, 1.0);
    for (std::size_t n = 1; n < gains.size(); ++n)
        EXPECT_LE (std::abs (gains[n] - gains[n - 1]), 1.0f / fiveMs + 1e-6f) << "frame " << n;
    EXPECT_FLOAT_EQ (gains.back(), 1.0f);

    EXPECT_TRUE (engine.isLooping);
    EXPECT_EQ (engine.startLength, 6000);
    EXPECT_EQ (engine.loopLength, 6000);
    EXPECT_LT (engine.view().playPosition, 2 * fiveMs + 2);
}

TEST (Recapture, TheRestartDoesNotClick)
{
    // The restart falls in the middle of a repeat, where the loop plays at
    // full level; measured against the repeat's own faded edges.
    StereoBuffer before;
    Engine engine;
    startLoop (engine, 24000 + 10000, &before);
    const double edges = largestSecondDifference (before.left, 0, before.left.size());

    const auto settings = withCapture (loopSettings (1.0), true);
    auto restart = settings;
    restart.recapture = true;
    const auto output = runFrom (engine, captureAt + 34000, 4800, restart, settings);

    EXPECT_LE (largestSecondDifference (output.left, 0, output.left.size()), edges * 1.01);
    EXPECT_TRUE (engine.isLooping);
    EXPECT_NEAR ((double) engine.view().playPosition, 4800.0 - fiveMs, 2.0);
}

TEST (Recapture, AReleaseDuringTheRestartEndsTheLoop)
{
    Engine engine;
    startLoop (engine, 10000);
    auto restart = withCapture (loopSettings (0.25), true);
    restart.recapture = true;
    processFrame (engine, 0.0f, 0.0f, restart);

    const int frames = releaseUntilEnded (engine, loopSettings (0.25));
    EXPECT_FALSE (engine.isLooping);
    EXPECT_LE (frames, fiveMs);

    // And the next capture is an ordinary one, not a leftover restart.
    processFrame (engine, 0.0f, 0.0f, withCapture (loopSettings (0.25), true));
    EXPECT_TRUE (engine.isLooping);
    EXPECT_EQ (engine.view().playPosition, 1);
}
