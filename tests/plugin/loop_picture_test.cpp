// The loop's picture for the editor, published from the engine after each
// block: its overview against the region's own frames, how fast it fills,
// and the loop's state against the engine's.

#include "plugin/LoopPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using vorl::Engine;
using vorl::Settings;

namespace
{

// Left and right differ, so a bin's extremes can come from either channel.
float leftInput (std::int64_t n)
{
    return 0.8f * std::sin (0.0071f * static_cast<float> (n)) +
           0.1f * static_cast<float> ((n * 7919) % 13) / 13.0f;
}

float rightInput (std::int64_t n)
{
    return 0.6f * std::cos (0.0123f * static_cast<float> (n)) -
           0.05f * static_cast<float> ((n * 31) % 7) / 7.0f;
}

// An engine fed with leftInput/rightInput, publishing to a picture after every block.
struct Rig
{
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    LoopPicture picture;
    std::int64_t frame = 0;

    explicit Rig (double sampleRate) { engine->prepare (sampleRate); }

    void run (std::int64_t frames, const Settings& settings, int blockSize, int pieces = 1)
    {
        std::vector<float> left (static_cast<std::size_t> (blockSize)), right (left.size());
        for (std::int64_t done = 0; done < frames;)
        {
            const auto n = static_cast<int> (std::min<std::int64_t> (blockSize, frames - done));
            for (int i = 0; i < n; ++i)
            {
                left[static_cast<std::size_t> (i)] = leftInput (frame + i);
                right[static_cast<std::size_t> (i)] = rightInput (frame + i);
            }
            // A block split into pieces (as the processor splits one at a note) copies more of the
            // region than a whole block would.
            for (int piece = 0; piece < pieces; ++piece)
            {
                const int from = n * piece / pieces, to = n * (piece + 1) / pieces;
                engine->process (left.data() + from, right.data() + from, to - from, settings);
            }
            picture.publish (*engine, n);
            frame += n;
            done += n;
        }
    }

    LoopPicture::Snapshot snapshot() const
    {
        LoopPicture::Snapshot s;
        EXPECT_TRUE (picture.read (s)); // nobody publishes meanwhile
        return s;
    }
};

// Bins k cover frames [k * region / bins, (k + 1) * region / bins): how many lie wholly below `frames`.
std::int32_t binsWithin (std::int32_t frames, std::int32_t bins, std::int32_t region)
{
    std::int32_t k = 0;
    while (k < bins && static_cast<std::int64_t> (k + 1) * region / bins <= frames)
        ++k;
    return k;
}

Settings loopSettings (double bpm, double beats)
{
    Settings s;
    s.bpm = bpm;
    s.startBeats = beats;
    s.manualMode = true;
    s.skipOnsetSearch = true; // the region is exactly the frames before the capture
    return s;
}

Settings capturing (Settings s)
{
    s.capture = true;
    return s;
}

} // namespace

TEST (LoopPictureOverview, HoldsEachBinsLowestAndHighestFrameOfEitherChannel)
{
    struct Case
    {
        const char* name;
        double sampleRate, bpm, beats;
    };
    const Case cases[] = {
        {"a thousand frames in 256 bins", 8000.0, 120.0, 0.25},
        {"bins of unequal sizes", 44100.0, 133.0, 0.0625},
        {"a region shorter than the bins", 8000.0, 300.0, 0.015625},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.sampleRate);
        const auto settings = loopSettings (c.bpm, c.beats);
        rig.run (static_cast<std::int64_t> (c.sampleRate), settings, 128);
        const auto captureFrame = rig.frame;
        rig.run (256, capturing (settings), 64);

        const auto s = rig.snapshot();
        ASSERT_TRUE (s.looping);
        const auto region = rig.engine->startLength;
        ASSERT_EQ (s.regionFrames, region);
        ASSERT_EQ (s.bins, std::min (region, LoopPicture::binCount));
        ASSERT_EQ (s.filledBins, s.bins);

        // The region is the input's last `region` frames before the capture.
        const auto regionStart = captureFrame - region;
        for (std::int32_t b = 0; b < s.bins; ++b)
        {
            const auto first = regionStart + static_cast<std::int64_t> (b) * region / s.bins;
            const auto end = regionStart + static_cast<std::int64_t> (b + 1) * region / s.bins;
            ASSERT_LT (first, end);
            float low = 1e9f, high = -1e9f;
            for (auto n = first; n < end; ++n)
                for (const float x : {leftInput (n), rightInput (n)})
                    low = std::min (low, x), high = std::max (high, x);
            EXPECT_EQ (s.overview[static_cast<std::size_t> (b)].low, low) << "bin " << b;
            EXPECT_EQ (s.overview[static_cast<std::size_t> (b)].high, high) << "bin " << b;
        }
    }
}

TEST (LoopPictureOverview, FillsALongRegionOverSeveralBlocksWithinTheBudget)
{
    // Eight beats at 30 BPM: the whole 16 s history.
    struct Case
    {
        double sampleRate;
        int blockSize;
        int pieces;
    };
    for (const auto c : {Case{48000.0, 512, 1}, Case{96000.0, 8192, 4}})
    {
        SCOPED_TRACE (c.blockSize);
        Rig rig (c.sampleRate);
        const auto settings = loopSettings (30.0, 8.0);
        rig.run (static_cast<std::int64_t> (c.sampleRate * 16.5), settings, c.blockSize);

        const auto budget = LoopPicture::scanBudget (c.blockSize);
        std::int32_t scanned = 0;
        int blocks = 0;
        auto s = rig.snapshot();
        do
        {
            rig.run (c.blockSize, capturing (settings), c.blockSize, c.pieces);
            ++blocks;
            s = rig.snapshot();
            ASSERT_TRUE (s.looping);
            ASSERT_LE (s.scannedFrames - scanned, budget);
            ASSERT_GE (s.scannedFrames, scanned);
            // Only bins whose every frame was scanned are ready.
            ASSERT_EQ (s.filledBins, binsWithin (s.scannedFrames, s.bins, s.regionFrames));
            scanned = s.scannedFrames;
        } while (s.filledBins < s.bins && blocks < 100000);

        EXPECT_EQ (s.regionFrames, rig.engine->startLength);
        EXPECT_GT (s.regionFrames, static_cast<std::int32_t> (c.sampleRate * 15.9));
        EXPECT_EQ (scanned, s.regionFrames);
        // Not all in one block, and not slower than the budget allows.
        EXPECT_GT (blocks, 1);
        EXPECT_LE (blocks, (s.regionFrames + budget - 1) / budget + 1);
    }
}

TEST (LoopPictureGeneration, ChangesAtEachCaptureOnly)
{
    Rig rig (48000.0);
    auto settings = loopSettings (120.0, 0.25);
    settings.skipOnsetSearch = false;
    rig.run (48000, settings, 256);
    const auto idle = rig.snapshot();
    EXPECT_FALSE (idle.looping);

    rig.run (256, capturing (settings), 256);
    const auto first = rig.snapshot();
    EXPECT_TRUE (first.looping);
    EXPECT_NE (first.generation, idle.generation);

    // Many repeats and a change of length by hand: the same capture.
    auto tightened = capturing (settings);
    tightened.tighten = 0.7f;
    rig.run (48000, capturing (settings), 256);
    rig.run (24000, tightened, 256);
    EXPECT_EQ (rig.snapshot().generation, first.generation);

    // A release and a fresh capture of the same length.
    rig.run (4800, settings, 256);
    EXPECT_FALSE (rig.snapshot().looping);
    rig.run (256, capturing (settings), 256);
    const auto second = rig.snapshot();
    EXPECT_TRUE (second.looping);
    EXPECT_NE (second.generation, first.generation);

    // A restart of the playing loop (a played note) captures again.
    auto restart = capturing (settings);
    restart.recapture = true;
    rig.run (256, restart, 256);
    rig.run (4800, capturing (settings), 256);
    const auto third = rig.snapshot();
    EXPECT_TRUE (third.looping);
    EXPECT_NE (third.generation, second.generation);
}

TEST (LoopPictureState, FollowsTheEngineBlockByBlock)
{
    struct Case
    {
        const char* name;
        bool manualMode;
        int blockSize;
    };
    for (const auto c : {Case{"contracting on its own", false, 97}, Case{"held by hand", true, 1024}})
    {
        SCOPED_TRACE (c.name);
        Rig rig (48000.0);
        auto settings = loopSettings (120.0, 0.5);
        settings.manualMode = c.manualMode;
        settings.tighten = 0.3f;
        settings.endBeats = 0.0625;
        settings.sweepBeats = 2.0;
        settings.skipOnsetSearch = false;
        rig.run (48000, settings, c.blockSize);

        int repeatsSeen = 0;
        for (int block = 0; block < 100000 / c.blockSize; ++block)
        {
            rig.run (c.blockSize, capturing (settings), c.blockSize);
            const auto s = rig.snapshot();
            const auto view = rig.engine->view();
            ASSERT_TRUE (s.looping);
            ASSERT_EQ (s.playPosition, view.playPosition);
            ASSERT_EQ (s.repeatCount, view.repeatCount);
            ASSERT_EQ (s.loopLength, rig.engine->loopLength);
            ASSERT_EQ (s.onsetOffset, view.onsetOffset);
            ASSERT_EQ (s.regionFrames, rig.engine->startLength);
            repeatsSeen = s.repeatCount;
        }
        // The play position went round many times.
        EXPECT_GT (repeatsSeen, 10);
    }
}
