/*
 * Follows the engine through recording, capture, release and the end of a loop, and checks what
 * each transition keeps, restarts or clears. Recording goes on whether or not a loop plays, so the
 * write index, sample counter and history can be predicted from the number of frames fed. A rising
 * capture starts a new loop when none is playing, while a press during the release reopens the old
 * one. The last two tests capture nothing and check the recorder alone: output gain, history and
 * the 5 ms energy bins.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
// Equal start and end lengths hold loopLength constant, so the play position can be worked out
// modulo loopLength.
Settings noContraction()
{
    Settings settings;
    settings.endBeats = settings.startBeats;
    return settings;
}

// Differs from uniqueSample in sign, scale and offset, so a swapped or copied channel does not go
// unnoticed.
float rightSample (std::int64_t n)
{
    return -0.5f * uniqueSample (n + 5);
}
} // namespace

TEST (LoopStates, ResetEmptiesTheStatusAndArmsTheNextCapture)
{
    Engine engine;
    engine.prepare (48000.0);
    feed (engine, uniqueSample, rightSample, 0, 30000, Settings{});
    feed (engine, uniqueSample, rightSample, 0, 5000, withCapture (Settings{}, true));
    ASSERT_TRUE (engine.isLooping);

    engine.reset();
    EXPECT_FALSE (engine.isLooping);
    EXPECT_EQ (engine.loopLength, 0);
    EXPECT_EQ (engine.startLength, 0);
    EXPECT_EQ (engine.endLength, 0);
    EXPECT_EQ (engine.view().recordedCount, 0);
    EXPECT_EQ (engine.view().loopGain, 0.0f);

    // capture still high after the reset: the engine sees a fresh rising edge.
    processFrame (engine, 0.1f, 0.1f, withCapture (Settings{}, true));
    EXPECT_TRUE (engine.isLooping);
    // One beat at 120 BPM, although nothing had been recorded since the reset: the length comes
    // from the settings and not from the amount of history.
    EXPECT_EQ (engine.startLength, 24000);
}

TEST (LoopStates, PressingAgainDuringTheReleaseReopensTheSameLoop)
{
    Engine engine;
    engine.prepare (48000.0);
    const auto settings = noContraction();
    const auto held = withCapture (settings, true);
    feed (engine, uniqueSample, rightSample, 0, 30000, settings);
    feed (engine, constant (0.3f), constant (0.3f), 0, 1000, held, 1);

    // Taken before the release, so that the later checks can tell a reopened loop from a new
    // capture, which would move loopStart.
    const auto loopStart = engine.view().loopStart;
    const auto onset = engine.view().onsetOffset;
    const auto writeIndex = engine.view().writeIndex;
    const auto recorded = engine.view().sampleCounter;
    auto position = engine.view().playPosition;

    // The gate needs 240 frames to close, so 100 frames of release leave it at about 140 / 240 =
    // 0.58 with the loop still alive.
    for (int i = 0; i < 100; ++i)
    {
        const float before = engine.view().loopGain;
        processFrame (engine, 0.3f, 0.3f, settings);
        ASSERT_LT (engine.view().loopGain, before);
    }
    ASSERT_TRUE (engine.isLooping);
    ASSERT_GT (engine.view().loopGain, 0.0f);

    int rising = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const float before = engine.view().loopGain;
        processFrame (engine, 0.3f, 0.3f, held);
        // Counting strict rises measures the climb: a gate that started again from zero would take
        // 240 frames and not 100.
        if (engine.view().loopGain > before)
            ++rising;
    }
    EXPECT_TRUE (engine.isLooping);
    EXPECT_EQ (engine.view().loopGain, 1.0f);
    EXPECT_EQ (rising, 100) << "the gate climbs back from where the release left it";
    EXPECT_EQ (engine.view().loopStart, loopStart);
    EXPECT_EQ (engine.view().onsetOffset, onset);
    EXPECT_EQ (engine.view().writeIndex, writeIndex + 1100) << "the recording went on";
    EXPECT_EQ (engine.view().sampleCounter, recorded + 1100);
    position = (position + 1100) % engine.loopLength;
    EXPECT_EQ (engine.view().playPosition, position) << "the loop went on without restarting";

    // Only a press after the loop has ended captures anew.
    releaseUntilEnded (engine, settings);
    feed (engine, uniqueSample, rightSample, 0, 1000, settings);
    const auto writeBefore = engine.view().writeIndex;
    processFrame (engine, 0.0f, 0.0f, held);
    EXPECT_TRUE (engine.isLooping);
    EXPECT_NE (engine.view().loopStart, loopStart);
    // The new region ends at the write index from just before the press. The modulo is needed
    // because a region can run past the end of the history and continue at its start.
    EXPECT_EQ ((engine.view().loopStart + engine.startLength) % engine.view().historySize, writeBefore);
}

TEST (LoopStates, RecordingGoesOnThroughTheLoopAndHopsRestartWhereItEnds)
{
    Engine engine;
    engine.prepare (48000.0);
    const auto settings = noContraction();
    // 30,100 frames leave a hop of 100 frames pending at the capture.
    feed (engine, uniqueSample, rightSample, 0, 30100, settings);
    const auto writeBefore = engine.view().writeIndex;
    ASSERT_EQ (engine.view().hopCount, 100);
    const auto playing = [] (std::int64_t n) { return 0.5f * uniqueSample (n + 11); };
    feed (engine, playing, playing, 0, 2000, withCapture (settings, true));
    ASSERT_EQ (engine.view().loopGain, 1.0f);

    const auto released = [] (std::int64_t n) { return -uniqueSample (n + 77); };
    const std::int64_t blockFrames = 1000;
    auto in = render (released, released, 0, blockFrames);
    auto out = in;
    // One call covers the whole release, so the loop has to end in the middle of a block and the
    // frames after that point have to come out dry.
    engine.process (out.left.data(), out.right.data(), static_cast<int> (blockFrames), settings);
    ASSERT_FALSE (engine.isLooping);

    // Every frame went into the history: before the capture, while the loop played and after it.
    const auto index = [&] (std::int64_t k) { return static_cast<std::size_t> (writeBefore + k); };
    EXPECT_EQ (engine.view().writeIndex, writeBefore + 2000 + blockFrames);
    EXPECT_EQ (engine.view().historyLeft[index (-1)], uniqueSample (30099));
    for (std::int64_t k = 0; k < 2000; ++k)
        ASSERT_EQ (engine.view().historyLeft[index (k)], playing (k)) << k;
    for (std::int64_t k = 0; k < blockFrames; ++k)
    {
        ASSERT_EQ (engine.view().historyLeft[index (2000 + k)], in.left[(std::size_t) k]) << k;
        ASSERT_EQ (engine.view().historyRight[index (2000 + k)], in.right[(std::size_t) k]) << k;
    }

    // The loop ended where the output became the dry signal, 5 ms into the release.
    auto endFrame = out.left.size();
    // Walks back from the end of the block over frames equal to the input, which leaves endFrame
    // at the first frame of the dry tail.
    while (endFrame > 0 && out.left[endFrame - 1] == in.left[endFrame - 1])
        --endFrame;
    EXPECT_GE (endFrame, 239u);
    EXPECT_LE (endFrame, 241u) << "the gate closes in 5 ms";

    // A fresh hop started with the ending frame: hops since then lie on a grid from it.
    const auto afterEnd = static_cast<std::int32_t> (blockFrames) - static_cast<std::int32_t> (endFrame);
    // If the loop ends at frame 240 of the block, 760 frames follow: three full hops and 40
    // pending frames.
    EXPECT_EQ (engine.view().hopCount, afterEnd % 240);
    const auto endIndex = static_cast<std::int32_t> (index (2000)) + static_cast<std::int32_t> (endFrame);
    std::int32_t binsSinceEnd = 0;
    // Picks the bins that were completed after the loop ended. With an endFrame of 240 the counter
    // stood at 32,340 then, and these bins end at 32,580, 32,820 and 33,060. Unused bins have an
    // endCount of 0 and drop out.
    for (const auto& bin : engine.view().energyBins)
        if (bin.endCount + static_cast<std::uint64_t> (afterEnd) > engine.view().sampleCounter)
        {
            ++binsSinceEnd;
            // Hops counted on from frame 0 would fail here: one of them would begin at 32,400,
            // which is 60 frames off a grid from 32,340.
            EXPECT_EQ ((bin.startIndex - endIndex) % 240, 0);
            EXPECT_GE (bin.startIndex, endIndex);
        }
    EXPECT_EQ (binsSinceEnd, afterEnd / 240);

    // From the ending frame on the output is the dry signal; just before it the loop was still heard.
    for (std::size_t i = endFrame; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], in.left[i]) << i;
    EXPECT_NE (out.left[endFrame - 1], in.left[endFrame - 1]);
}

TEST (LoopStates, EmptyBlockWithRisingCaptureStillCapturesAndConfiguresTheChain)
{
    // A frame count of zero or less must leave the samples alone but still act on the settings:
    // the press captures a loop and the effect chain gets its targets.
    for (const int frames : {0, -5})
    {
        SCOPED_TRACE (frames);
        Engine engine;
        engine.prepare (48000.0);
        Settings settings;
        settings.capture = true;
        settings.effects.drive = 0.7f;
        settings.effects.cutoff = 1234.0f;
        float left[4] = {0.25f, 0.25f, 0.25f, 0.25f};
        float right[4] = {-0.25f, -0.25f, -0.25f, -0.25f};

        engine.process (left, right, frames, settings);

        EXPECT_TRUE (engine.isLooping);
        EXPECT_EQ (engine.loopLength, 24000);
        EXPECT_EQ (engine.view().effectChain.view().target.drive, 0.7f);
        EXPECT_EQ (engine.view().effectChain.view().target.cutoff, 1234.0f);
        EXPECT_EQ (left[0], 0.25f);
        EXPECT_EQ (right[0], -0.25f);
    }
}

TEST (LoopStates, MonoBusKeepsTheRightChannelResult)
{
    Engine mono;
    Engine stereo;
    mono.prepare (48000.0);
    stereo.prepare (48000.0);
    Settings settings;
    settings.effects.delay = 0.5f; // the ping-pong delay makes the two wet channels differ
    settings.effects.room = 0.3f;

    const auto input = [] (std::int64_t n) { return 0.5f * std::sin (0.01f * static_cast<float> (n)); };
    struct Phase
    {
        bool capture;
        std::int64_t frames;
    };
    std::int64_t n = 0;
    for (const Phase phase : {Phase{false, 30000}, Phase{true, 30000}, Phase{false, 3000}})
    {
        auto shared = render (input, input, n, phase.frames).left;
        auto pair = render (input, input, n, phase.frames);
        const auto s = withCapture (settings, phase.capture);
        for (std::size_t start = 0; start < shared.size(); start += 256)
        {
            const auto count = static_cast<int> (std::min<std::size_t> (256, shared.size() - start));
            // Both pointers refer to the same memory. The engine has to read both inputs of a
            // frame before it writes either output, or one channel would process the other's
            // result, and it has to write the right one last for the buffer to match pair.right.
            mono.process (shared.data() + start, shared.data() + start, count, s);
            stereo.process (pair.left.data() + start, pair.right.data() + start, count, s);
        }
        for (std::size_t i = 0; i < shared.size(); ++i)
            ASSERT_EQ (shared[i], pair.right[i]) << "frame " << n + static_cast<std::int64_t> (i);
        n += phase.frames;
    }

    const auto view = mono.view();
    // Both channels read the same samples, so their histories must agree; a difference would mean
    // that one was recorded after the other's output had overwritten the buffer.
    for (std::int32_t k = 0; k < view.writeIndex; ++k)
        ASSERT_EQ (view.historyLeft[static_cast<std::size_t> (k)],
                   view.historyRight[static_cast<std::size_t> (k)]);
}

TEST (RecordingSlice, GateClosedOutputsDryTimesSmoothedGainAndRecordsEveryFrame)
{
    Engine engine;
    engine.prepare (48000.0);
    Settings settings;
    processFrame (engine, 0.0f, 0.0f, settings); // the gain starts at 1
    settings.outputGain = 0.5f;

    const std::int64_t frames = 3000;
    const auto in = render (uniqueSample, rightSample, 0, frames);
    auto out = in;
    processBuffer (engine, out, settings, 97);

    // A float smoother settles to within about one ulp / factor of its target: 1e-5 here.
    const double pole = std::exp (-1.0 / 240.0);
    for (std::size_t i = 0; i < out.left.size(); ++i)
    {
        // A one-pole smoother with a time constant of 240 frames, 5 ms, moves the gain from 1 to
        // 0.5. It has already stepped once at the first frame, hence i + 1. At i = 239 the gain is
        // 0.5 + 0.5 / e, about 0.684.
        const double gain = 0.5 + 0.5 * std::pow (pole, static_cast<double> (i + 1));
        ASSERT_NEAR (out.left[i], in.left[i] * gain, 1.0e-5) << i;
        ASSERT_NEAR (out.right[i], in.right[i] * gain, 1.0e-5) << i;
    }

    // Recording started after the first frame, which was recorded too.
    EXPECT_EQ (engine.view().writeIndex, frames + 1);
    EXPECT_EQ (engine.view().recordedCount, frames + 1);
    EXPECT_EQ (engine.view().sampleCounter, static_cast<std::uint64_t> (frames + 1));
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        // The history holds the input before the gain, shifted by one for the silent frame that
        // was processed first.
        ASSERT_EQ (engine.view().historyLeft[i + 1], in.left[i]);
        ASSERT_EQ (engine.view().historyRight[i + 1], in.right[i]);
    }
}

TEST (RecordingSlice, EnergyBinsDescribeEveryCompleted5msHop)
{
    Engine engine;
    engine.prepare (48000.0);
    const std::int64_t frames = 2500; // ten full hops and a pending one of 100 frames
    const auto in = render (uniqueSample, rightSample, 0, frames);
    auto out = in;
    processBuffer (engine, out, Settings{}, 97);

    ASSERT_EQ (engine.view().binIndex, 10);
    ASSERT_EQ (engine.view().hopCount, 100);
    for (std::size_t h = 0; h < engine.view().energyBins.size(); ++h)
    {
        const auto& bin = engine.view().energyBins[h];
        // An endCount of 0 marks a bin that no finished hop has filled; the 100 pending frames
        // must not show up as one.
        if (h >= 10)
        {
            ASSERT_EQ (bin.endCount, 0u) << h;
            continue;
        }
        double sum = 0.0;
        // Energy is the mean over the hop of the two channels' average square. Bin 3 covers frames
        // 720 to 959, so its startIndex is 720 and its endCount, one past the last frame, is 960.
        for (std::size_t i = h * 240; i < (h + 1) * 240; ++i)
            sum += 0.5 * (double (in.left[i]) * in.left[i] + double (in.right[i]) * in.right[i]);
        EXPECT_EQ (bin.endCount, (h + 1) * 240);
        EXPECT_EQ (bin.startIndex, static_cast<std::int32_t> (h * 240));
        EXPECT_NEAR (bin.energy, sum / 240.0, 1.0e-7);
    }
}
