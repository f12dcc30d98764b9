// Recording goes on while a loop plays: a capture soon after a release, or a
// new capture while a loop plays, takes what was really played, and the
// playing loop keeps its own audio however long the recording runs past it.

#include "EngineTestSupport.h"
#include "HourLongLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double sampleRate = 48000.0;

// A sustained pad: three detuned partials under a slow swell, never quiet.
float pad (std::int64_t n)
{
    const double t = (double) n / sampleRate;
    const double swell = 0.6 + 0.4 * std::sin (6.283185307179586 * 0.7 * t);
    const double tone = std::sin (6.283185307179586 * 220.0 * t) +
                        0.5 * std::sin (6.283185307179586 * 277.2 * t) +
                        0.3 * std::sin (6.283185307179586 * 329.6 * t + 1.0);
    return (float) (0.2 * swell * tone);
}

// dBFS of the quietest 10 ms window (both channels) in [from, to).
double quietestWindowDb (const StereoBuffer& buffer, std::size_t from, std::size_t to)
{
    const std::size_t window = 480;
    double quietest = 1.0e9;
    for (std::size_t start = from; start + window <= to; start += window)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + window; ++i)
            sum +=
                0.5 * ((double) buffer.left[i] * buffer.left[i] + (double) buffer.right[i] * buffer.right[i]);
        quietest = std::min (quietest, 10.0 * std::log10 (sum / (double) window + 1.0e-30));
    }
    return quietest;
}
} // namespace

TEST (RecordingWhileLooping, CaptureSoonAfterAReleaseLoopsThePadThatPlayed)
{
    // Capture at 3 s, release at 4 s, capture again at 4.2 s, one beat at 110 BPM.
    Settings settings;
    settings.bpm = 110.0;
    settings.startBeats = 1.0;
    const auto at = [] (double seconds) { return (std::int64_t) (seconds * sampleRate); };

    Engine engine;
    engine.prepare (sampleRate);
    auto timeline = render (pad, pad, 0, at (6.0));
    const auto input = timeline;
    const std::pair<std::int64_t, bool> changes[] = {
        {0, false}, {at (3.0), true}, {at (4.0), false}, {at (4.2), true}};
    for (std::size_t c = 0; c < std::size (changes); ++c)
    {
        const auto from = changes[c].first;
        const auto to = c + 1 < std::size (changes) ? changes[c + 1].first : at (6.0);
        for (auto start = from; start < to; start += 256)
        {
            const auto frames = (int) std::min<std::int64_t> (256, to - start);
            engine.process (timeline.left.data() + start, timeline.right.data() + start, frames,
                            withCapture (settings, changes[c].second));
        }
        if (c == 2)
        {
            ASSERT_FALSE (engine.isLooping) << "the first loop has ended before the second capture";
        }
    }
    ASSERT_TRUE (engine.isLooping);
    ASSERT_EQ (engine.startLength, (std::int32_t) (sampleRate * 60.0 / 110.0));

    ASSERT_GT (quietestWindowDb (input, 0, input.left.size()), -40.0) << "the pad is never quiet";
    // From the open gate on, for more than a second of repeats.
    const auto from = (std::size_t) (at (4.2) + 240);
    EXPECT_GT (quietestWindowDb (timeline, from, timeline.left.size()), -60.0);
}

TEST (RecordingWhileLooping, RecaptureWhileALoopPlaysTakesTheAudioJustPlayed)
{
    Settings settings;
    settings.startBeats = 0.25; // 6000 frames at 120 BPM
    settings.manualMode = true;
    const auto held = withCapture (settings, true);
    const auto later = [] (std::int64_t n) { return -uniqueSample (n); };

    Engine engine;
    engine.prepare (sampleRate);
    feed (engine, uniqueSample, uniqueSample, 0, 48000, settings);
    feed (engine, uniqueSample, uniqueSample, 48000, 1, held);
    ASSERT_TRUE (engine.isLooping);

    // The loop plays while a different signal comes in, then a note restarts it.
    feed (engine, later, later, 0, 20000, held);
    auto again = held;
    again.recapture = true;
    std::int64_t n = 20000;
    processFrame (engine, later (n), later (n), again);
    ++n;
    const auto before = engine.view().loopStart;
    while (engine.view().loopStart == before && n < 21000)
    {
        processFrame (engine, later (n), later (n), held);
        ++n;
    }
    ASSERT_LT (n, 21000) << "the loop was not captured again";

    // The new region is the 6000 frames before the frame that recaptured.
    const auto last = n - 1;
    for (std::int32_t k = 0; k < engine.startLength; ++k)
    {
        const auto frame = engine.regionFrame (k);
        ASSERT_EQ (frame[0], later (last - engine.startLength + k)) << k;
        ASSERT_EQ (frame[1], later (last - engine.startLength + k)) << k;
    }
}

TEST (RecordingWhileLooping, LoopRepeatsTheSameAudioForAnHourAt8kHz)
{
    expectLoopUnchangedAfterAnHour (8000.0);
}
