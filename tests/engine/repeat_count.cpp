// The engine counts the repeats of the running loop from its capture on: for
// a loop that keeps its length, the count is the frames played since the
// repeats began divided by that length, whatever the block size.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace vorl;
using namespace vorl::test;

namespace
{
struct Case
{
    const char* name;
    double sampleRate;
    double bpm;
    double startBeats;
    int blockSize;
    CaptureMode mode;
    bool onGridLine;         // a capture that lands late on a grid line
    std::int32_t lateFrames; // how late, with onGridLine
};

// Frames from the capture block's first frame to the first frame of the first repeat;
// negative when the repeats began (in step with a grid line) before it.
std::int64_t firstRepeatAt (const Case& c, std::int32_t length)
{
    if (c.mode == CaptureMode::next)
        return length - c.lateFrames;
    return c.onGridLine ? -c.lateFrames : 0;
}
} // namespace

TEST (RepeatCount, IsTheFramesSinceTheRepeatsBeganOverTheLoopLength)
{
    const Case cases[] = {
        {"beat at 120 BPM, one-frame blocks", 48000.0, 120.0, 1.0, 1, CaptureMode::last, false, 0},
        {"eighth at 97 BPM, odd blocks", 44100.0, 97.0, 0.5, 333, CaptureMode::last, false, 0},
        {"shortest loop, blocks longer than the loop", 48000.0, 300.0, 0.015625, 512, CaptureMode::last,
         false, 0},
        {"sixteenth at 8 kHz", 8000.0, 140.0, 0.25, 64, CaptureMode::last, false, 0},
        {"at 384 kHz in big blocks", 384000.0, 180.0, 0.0625, 4096, CaptureMode::last, false, 0},
        {"late on a grid line, picked up mid-loop", 48000.0, 300.0, 0.015625, 256, CaptureMode::last, true,
         1000},
        {"next: after the live pass", 48000.0, 120.0, 0.25, 480, CaptureMode::next, false, 0},
        {"next: late on a grid line", 48000.0, 130.0, 0.125, 100, CaptureMode::next, true, 700},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Settings settings;
        settings.bpm = c.bpm;
        settings.startBeats = c.startBeats;
        settings.manualMode = true; // the length stays put
        settings.captureMode = c.mode;

        Engine engine;
        engine.prepare (c.sampleRate);
        feed (engine, scattered, scattered, 0, static_cast<std::int64_t> (c.sampleRate / 2), settings,
              c.blockSize);

        auto capture = withCapture (settings, true);
        capture.skipOnsetSearch = c.onGridLine && c.mode == CaptureMode::last;
        capture.captureLateFrames = c.onGridLine ? c.lateFrames : 0;
        auto playing = withCapture (settings, true);

        const auto length = static_cast<std::int32_t> (c.sampleRate * 60.0 / c.bpm * c.startBeats);
        const auto total = static_cast<std::int64_t> (length) * 7 + c.blockSize * 3 + 11;
        std::int64_t done = 0;
        int checked = 0;
        while (done < total)
        {
            auto buffer = render (scattered, scattered, done, c.blockSize);
            engine.process (buffer.left.data(), buffer.right.data(), c.blockSize,
                            done == 0 ? capture : playing);
            done += c.blockSize;

            const auto played = done - firstRepeatAt (c, length);
            const auto view = engine.view();
            if (played <= 0)
            {
                EXPECT_EQ (view.stage, Engine::Stage::livePass);
                continue;
            }
            ASSERT_EQ (engine.loopLength, length) << "the fixture's loop must keep its length";
            ASSERT_EQ (view.repeatCount, played / length) << "after " << done << " frames";
            ++checked;
        }
        EXPECT_GT (checked, 0);
    }
}

TEST (RepeatCount, StartsAgainAtEachCapture)
{
    Settings settings = quarterBeatLoop (CaptureMode::last);
    Engine engine;
    engine.prepare (48000.0);
    feed (engine, scattered, scattered, 0, 48000, settings);

    feed (engine, scattered, scattered, 48000, quarterBeatFrames * 5 + 100, withCapture (settings, true));
    ASSERT_EQ (engine.view().repeatCount, 5);

    releaseUntilEnded (engine, settings);
    feed (engine, scattered, scattered, 0, 4800, settings);
    feed (engine, scattered, scattered, 0, quarterBeatFrames - 1, withCapture (settings, true));
    EXPECT_EQ (engine.view().repeatCount, 0);
    feed (engine, scattered, scattered, 0, 2, withCapture (settings, true));
    EXPECT_EQ (engine.view().repeatCount, 1);
}
