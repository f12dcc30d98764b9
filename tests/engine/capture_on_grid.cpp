// What a capture on a grid line asks of the engine: with "last", a stretch
// that ends exactly at the capture and repeats from its first frame; with
// "next", a region that began a little before the capture (the line just
// passed) and a first repeat one loop length after that line.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr std::int64_t captureAt = 48000;

// Quiet, with a loud burst 2160 frames (nine 5 ms hops) into the region that ends at captureAt.
float burstInRegion (std::int64_t n)
{
    const auto k = n - (captureAt - quarterBeatFrames);
    return (k >= 2160 && k < 2400 ? 0.9f : 0.05f) * scattered (n);
}

} // namespace

TEST (CaptureOnGrid, LastWithoutOnsetSearchRepeatsFromTheRegionStart)
{
    struct Case
    {
        bool skipOnsetSearch;
        std::int32_t firstOffset; // region frame the first repeat starts at
    };
    for (const auto& c : {Case{false, 2160}, Case{true, 0}})
    {
        SCOPED_TRACE (c.skipOnsetSearch);
        auto settings = quarterBeatLoop (CaptureMode::last);
        settings.skipOnsetSearch = c.skipOnsetSearch;
        Engine engine;
        engine.prepare (sampleRate);
        feed (engine, burstInRegion, burstInRegion, 0, captureAt, settings);
        feed (engine, constant (0.0f), constant (0.0f), 0, 100, withCapture (settings, true));

        ASSERT_TRUE (engine.isLooping);
        EXPECT_EQ (engine.view().onsetOffset, c.firstOffset);
        EXPECT_EQ (engine.regionFrame (quarterBeatFrames - 1)[0], burstInRegion (captureAt - 1))
            << "the stretch ends with the frame before the capture";
        // 100 frames in, past the edge fade, the voice holds the region's frame 99 after its start.
        EXPECT_EQ (engine.view().heldLeft,
                   burstInRegion (captureAt - quarterBeatFrames + c.firstOffset + 99));
    }
}

TEST (CaptureOnGrid, LateNextCaptureLoopsFromTheLineJustPassed)
{
    // A capture 1000 frames after the line sounds exactly like one on the line.
    constexpr std::int64_t late = 1000;
    for (const int blockSize : {1, 37, 256})
    {
        SCOPED_TRACE (blockSize);
        const auto settings = quarterBeatLoop (CaptureMode::next);
        const auto frames = captureAt + 3 * quarterBeatFrames;

        Engine onTime;
        onTime.prepare (sampleRate);
        auto expected = feed (onTime, scattered, scattered, 0, captureAt - late, settings, blockSize);
        const auto rest = feed (onTime, scattered, scattered, captureAt - late, frames - (captureAt - late),
                                withCapture (settings, true), blockSize);
        expected.left.insert (expected.left.end(), rest.left.begin(), rest.left.end());

        auto lateSettings = withCapture (settings, true);
        lateSettings.captureLateFrames = (std::int32_t) late;
        Engine lateEngine;
        lateEngine.prepare (sampleRate);
        auto actual = feed (lateEngine, scattered, scattered, 0, captureAt, settings, blockSize);
        const auto after =
            feed (lateEngine, scattered, scattered, captureAt, frames - captureAt, lateSettings, blockSize);
        actual.left.insert (actual.left.end(), after.left.begin(), after.left.end());

        ASSERT_TRUE (lateEngine.isLooping);
        EXPECT_EQ (actual.left, expected.left);
        EXPECT_NE (actual.left[(std::size_t) (captureAt - late + quarterBeatFrames)],
                   scattered (captureAt - late + quarterBeatFrames))
            << "the first repeat starts one loop after the line";
    }
}

TEST (CaptureOnGrid, LatenessIsHeldTo60MsAndToWhatWasRecorded)
{
    struct Case
    {
        const char* name;
        std::int64_t recorded;
        std::int32_t late;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"within 60 ms", 48000, 2000, 2000},
        {"beyond 60 ms", 48000, 10000, 2880},
        {"before anything was recorded", 200, 1000, 200},
        {"negative", 48000, -50, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = quarterBeatLoop (CaptureMode::next);
        Engine engine;
        engine.prepare (sampleRate);
        feed (engine, scattered, scattered, 0, c.recorded, settings);
        settings.captureLateFrames = c.late;
        processFrame (engine, scattered (c.recorded), 0.0f, withCapture (settings, true));
        EXPECT_EQ (engine.view().livePassRemaining, quarterBeatFrames - c.expected - 1);
        EXPECT_EQ (engine.regionFrame (0)[0], scattered (c.recorded - c.expected));
    }
}

TEST (CaptureOnGrid, NextLaterThanALoopLengthPicksUpTheRepeatsWhereTheyWouldBe)
{
    // A 375-frame loop (1/64) and a capture 1000 frames after the line: the
    // repeats start at once, in step with those of a capture on the line.
    auto settings = quarterBeatLoop (CaptureMode::next);
    settings.startBeats = 0.015625;
    constexpr std::int64_t late = 1000;

    Engine onTime;
    onTime.prepare (sampleRate);
    feed (onTime, scattered, scattered, 0, captureAt - late, settings);
    feed (onTime, scattered, scattered, captureAt - late, late + 1, withCapture (settings, true), 1);

    auto lateSettings = withCapture (settings, true);
    lateSettings.captureLateFrames = (std::int32_t) late;
    Engine lateEngine;
    lateEngine.prepare (sampleRate);
    feed (lateEngine, scattered, scattered, 0, captureAt, settings);
    processFrame (lateEngine, scattered (captureAt), scattered (captureAt), lateSettings);

    ASSERT_TRUE (lateEngine.isLooping);
    ASSERT_EQ (lateEngine.startLength, 375);
    EXPECT_EQ (lateEngine.view().playPosition, onTime.view().playPosition);
    EXPECT_EQ (lateEngine.view().heldLeft, onTime.view().heldLeft);
    EXPECT_EQ (lateEngine.view().elapsedSamples, onTime.view().elapsedSamples);
}

TEST (CaptureOnGrid, LateLastCaptureEndsItsStretchOnTheLineJustPassed)
{
    // A capture 1000 frames after the line: the stretch ends on the line, and
    // the voice plays in step with that of a capture on the line.
    auto settings = quarterBeatLoop (CaptureMode::last);
    settings.skipOnsetSearch = true;
    constexpr std::int64_t late = 1000;

    Engine onTime;
    onTime.prepare (sampleRate);
    feed (onTime, scattered, scattered, 0, captureAt - late, settings);
    feed (onTime, scattered, scattered, captureAt - late, late, withCapture (settings, true), 1);

    auto lateSettings = withCapture (settings, true);
    lateSettings.captureLateFrames = (std::int32_t) late;
    Engine lateEngine;
    lateEngine.prepare (sampleRate);
    feed (lateEngine, scattered, scattered, 0, captureAt, settings);

    for (std::int64_t n = captureAt; n < captureAt + 2 * quarterBeatFrames; ++n)
    {
        processFrame (onTime, scattered (n), scattered (n), withCapture (settings, true));
        processFrame (lateEngine, scattered (n), scattered (n),
                      n == captureAt ? lateSettings : withCapture (settings, true));
        ASSERT_EQ (lateEngine.view().playPosition, onTime.view().playPosition) << "frame " << n;
        ASSERT_EQ (lateEngine.view().heldLeft, onTime.view().heldLeft) << "frame " << n;
    }
    EXPECT_EQ (lateEngine.view().onsetOffset, 0);
    EXPECT_EQ (lateEngine.view().elapsedSamples, onTime.view().elapsedSamples);
    EXPECT_EQ (lateEngine.regionFrame (quarterBeatFrames - 1)[0], scattered (captureAt - late - 1))
        << "the stretch ends with the frame before the line";
    EXPECT_EQ (lateEngine.regionFrame (0)[0], scattered (captureAt - late - quarterBeatFrames));
}

TEST (CaptureOnGrid, LateLastCaptureOfTheWholeHistoryLoopsOnlyRecordedAudio)
{
    // Eight beats at 30 BPM fill the history; a stretch that ended 100 frames
    // before the capture would begin before the oldest frame it holds. The
    // stretch ends as close to the line as the history allows instead, and
    // every frame of it is the input's, in order.
    constexpr double rate = 8000.0;
    Settings settings;
    settings.captureMode = CaptureMode::last;
    settings.skipOnsetSearch = true;
    settings.manualMode = true;
    settings.bpm = 30.0;
    settings.startBeats = settings.endBeats = 8.0;

    Engine engine;
    engine.prepare (rate);
    const std::int64_t captureFrame = 20 * (std::int64_t) rate;
    feed (engine, scattered, scattered, 0, captureFrame, settings);

    auto lateSettings = withCapture (settings, true);
    lateSettings.captureLateFrames = 100;
    processFrame (engine, scattered (captureFrame), scattered (captureFrame), lateSettings);

    ASSERT_TRUE (engine.isLooping);
    const auto history = engine.view().historySize;
    ASSERT_EQ (engine.startLength, history - 1);
    const auto first = captureFrame - 1 - engine.startLength; // one frame late: all the history allows
    for (std::int32_t k = 0; k < engine.startLength; k += 97)
        ASSERT_EQ (engine.regionFrame (k)[0], scattered (first + k)) << "region frame " << k;
    EXPECT_EQ (engine.regionFrame (engine.startLength - 1)[0], scattered (captureFrame - 2));
    EXPECT_EQ (engine.view().playPosition, 2) << "the repeat began one frame before the capture";
}
