/*
 * Checks which recorded frames a capture turns into its loop region and at which frame of that
 * region the repeats start. A test prepares an engine, feeds it a signal whose value follows from
 * the frame number, then processes one frame or more with capture on. The captured region is the
 * stretch of frames just before the first capture frame, so expected samples can be computed from
 * frame numbers. Results are read through regionFrame for the region's content and through view
 * for onset, ring indices and the held voice. Audio from before a reset must not appear in the
 * region or sway the onset.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr std::int32_t region = 24000; // one beat at 120 BPM and 48 kHz

// The offset counts from the region's oldest frame, so region - 1 is the frame just before the
// capture.
float regionLeft (const Engine& engine, std::int32_t offset)
{
    return engine.regionFrame (offset)[0];
}

float regionRight (const Engine& engine, std::int32_t offset)
{
    return engine.regionFrame (offset)[1];
}

// Equal start and end lengths keep every repeat as long as the captured region, so a play position
// maps to one known region frame.
Settings noContraction()
{
    Settings settings;
    settings.endBeats = settings.startBeats;
    return settings;
}
} // namespace

TEST (CaptureRegion, CaptureRightAfterResetSilencesTheWholeRegion)
{
    Engine engine;
    engine.prepare (48000.0);
    Settings settings;
    settings.sweepBeats = 0.25;
    // Twice the region's length of nonzero audio, so a region that still reached behind the reset
    // would show 0.5 or -0.5.
    feed (engine, constant (0.5f), constant (-0.5f), 0, 48000, settings);

    engine.reset();
    // The only frame since the reset is the capture frame, which lies after the region, so nothing
    // valid is left to fill the region.
    feed (engine, constant (0.25f), constant (0.25f), 0, 1, withCapture (settings, true));
    ASSERT_TRUE (engine.isLooping);
    for (std::int32_t k = 0; k < region; ++k)
    {
        ASSERT_EQ (regionLeft (engine, k), 0.0f) << k;
        ASSERT_EQ (regionRight (engine, k), 0.0f) << k;
    }

    // The loop still runs and contracts, and with mix 1 it mutes the dry signal once the gate is open.
    const auto held = withCapture (settings, true);
    // Starts at frame 1 because frame 0 was the capture frame. Three regions make 72,000 frames,
    // far more than the 6,000 of the quarter-beat sweep, so the loop has shortened by the end.
    auto out = feed (engine, constant (0.25f), constant (0.25f), 1, 3 * region, held, 1);
    EXPECT_TRUE (engine.isLooping);
    EXPECT_LT (engine.loopLength, engine.startLength);
    // The gate takes 5 ms, 240 frames at 48 kHz, to open; until then some of the dry 0.25 is still
    // heard.
    for (std::size_t i = 300; i < out.left.size(); ++i)
    {
        ASSERT_EQ (out.left[i], 0.0f) << i;
        ASSERT_EQ (out.right[i], 0.0f) << i;
    }
}

TEST (CaptureRegion, RegionHoldsWhatWasRecordedSinceTheLastResetAndSilenceBeforeIt)
{
    // What happens between the two stretches of recording: a reset, which makes the earlier audio
    // stale, or a short loop, which leaves it valid.
    enum class Then
    {
        reset,
        playLoop
    };
    struct Case
    {
        const char* name;
        std::int64_t framesBefore;
        Then then;
        // Counted from framesBefore, so it includes the frames that pass while a loop plays out.
        std::int64_t framesAfter;
    };
    // In the 768001 case the capture comes 15,000 frames after that many were recorded, so the
    // 24,000-frame region begins 9,000 frames before that point and runs across it.
    const Case cases[] = {
        {"after a reset, region wraps the ring", 60000, Then::reset, 10000},
        {"after a reset, fully recorded", 60000, Then::reset, 30000},
        // The loop's own frames were recorded too: nothing is stale.
        {"soon after a loop end", 60000, Then::playLoop, 10000},
        {"soon after a loop end, region wraps the ring", 768001 + 5000, Then::playLoop, 10000},
        {"a region after a loop end", 60000, Then::playLoop, 24000},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The sign flips at framesBefore, so a stale frame cannot pass for a fresh one. The right
        // channel is scaled and shifted by 3 frames afterwards, which also exposes swapped
        // channels.
        const auto left = [&c] (std::int64_t n)
        { return n < c.framesBefore ? -uniqueSample (n) : uniqueSample (n); };
        const auto right = [&c] (std::int64_t n)
        { return n < c.framesBefore ? -uniqueSample (n) : -0.5f * uniqueSample (n + 3); };

        Engine engine;
        engine.prepare (48000.0);
        const auto settings = noContraction();
        feed (engine, left, right, 0, c.framesBefore, settings, 4096);

        std::int64_t n = c.framesBefore;
        if (c.then == Then::reset)
        {
            engine.reset();
        }
        else
        {
            // One frame with capture on starts the loop; the frames after it have capture off,
            // which releases it.
            processFrame (engine, left (n), right (n), withCapture (settings, true));
            ++n;
            // The signal keeps advancing with n while the loop fades out, because these input
            // frames are expected in the next region. The limit of 1000 frames stops the test from
            // running on if the loop never ends.
            for (; engine.isLooping; ++n)
            {
                ASSERT_LT (n, c.framesBefore + 1000) << "the released loop did not end";
                processFrame (engine, left (n), right (n), settings);
            }
        }
        const auto end = c.framesBefore + c.framesAfter;
        // Feeding end - n frames, not framesAfter, makes up for however many frames the released
        // loop took to end.
        feed (engine, left, right, n, end - n, settings, 4096);

        processFrame (engine, 0.0f, 0.0f, withCapture (settings, true));
        ASSERT_EQ (engine.startLength, region);
        // After the capture frame writeIndex is one past it, so writeIndex - 1 is the capture
        // frame and must also be one past the region's end. Adding historySize first keeps the
        // left operand of % from going negative when writeIndex is 0.
        ASSERT_EQ ((engine.view().loopStart + region) % engine.view().historySize,
                   (engine.view().writeIndex + engine.view().historySize - 1) % engine.view().historySize)
            << "the region ends with the frame before the capture";

        // Only a reset discards history. With 10,000 frames after one, valid is 10,000 and the
        // first 14,000 region frames must be silent; after a loop the whole recording counts.
        const auto recorded = c.then == Then::reset ? c.framesAfter : end;
        const auto valid = static_cast<std::int32_t> (std::min<std::int64_t> (recorded, region));
        for (std::int32_t k = 0; k < region; ++k)
        {
            const bool stale = k < region - valid;
            // For 60,000 + 10,000 frames, end is 70,000 and k = 14,000 gives frame 60,000, the
            // first one after the reset and the first not stale.
            const std::int64_t frame = end - region + k;
            ASSERT_EQ (regionLeft (engine, k), stale ? 0.0f : left (frame)) << k;
            ASSERT_EQ (regionRight (engine, k), stale ? 0.0f : right (frame)) << k;
        }
    }
}

TEST (OnsetSearch, SilentInputStartsRepeatsAtTheRegionStart)
{
    Engine engine;
    engine.prepare (48000.0);
    feed (engine, constant (0.0f), constant (0.0f), 0, 48000, Settings{});
    processFrame (engine, 0.0f, 0.0f, withCapture (Settings{}, true));
    EXPECT_TRUE (engine.isLooping);
    // With no energy anywhere there is no peak to compare hops with, and the offset falls back to
    // 0.
    EXPECT_EQ (engine.view().onsetOffset, 0);
}

TEST (OnsetSearch, AudioFromBeforeAResetPlaysNoPart)
{
    Engine engine;
    engine.prepare (48000.0);
    // Counted back in time, the 24,000-frame region reaches 12,000 frames behind the reset and
    // takes in all 10,000 loud frames. If they counted, the onset would not be 0.
    feed (engine, constant (0.0f), constant (0.0f), 0, 30000, Settings{});
    feed (engine, constant (0.9f), constant (0.9f), 0, 10000, Settings{});
    engine.reset();
    feed (engine, constant (0.0f), constant (0.0f), 0, 12000, Settings{});
    processFrame (engine, 0.0f, 0.0f, withCapture (Settings{}, true));
    EXPECT_EQ (engine.view().onsetOffset, 0);
}

namespace
{
struct Burst
{
    // Frames start up to but not including start + length carry the burst; overlapping bursts add
    // up.
    std::int64_t start;
    std::int64_t length;
    float amplitude;
};

// Quiet background (energy far below any burst) plus bursts; every frame is distinct.
float burstSignal (const std::vector<Burst>& bursts, std::int64_t n, float background = 0.01f)
{
    float sample = background * uniqueSample (n);
    for (const auto& b : bursts)
        if (n >= b.start && n < b.start + b.length)
            sample += b.amplitude;
    return sample;
}
} // namespace

TEST (OnsetSearch, FirstHopWithThreeQuartersOfThePeakEnergy)
{
    // Hops start at multiples of 240 recorded frames after a reset. The region is the
    // last 24,000 frames recorded; with 48,100 frames its start lies 100 frames into a
    // hop and the last 100 frames form a pending hop that has no bin yet.
    struct Case
    {
        const char* name;
        std::int64_t recorded;
        std::vector<Burst> bursts;
        // Counted from the region's start, not the recording's: a burst at 36,000 of 48,000 frames
        // is at 36,000 - 24,000 = 12,000.
        std::int32_t onset;
        // Zero where the pending hop must hold the only energy; otherwise the background would
        // give the finished hops a peak of their own and an onset somewhere among them.
        float background = 0.01f;
    };
    // A burst from 36,050 fills 190 of the 240 frames of hop 36,000, about 0.79 of a full hop, so
    // that hop wins. From 36,070 it fills 170, about 0.71, and the next hop wins at 12,240. Energy
    // goes with the square of amplitude: 0.45 against 0.5 gives 0.81, 0.4 gives 0.64.
    const Case cases[] = {
        {"burst on a hop start", 48000, {{36000, 2000, 0.5f}}, 12000},
        {"hop holds 19/24 of a full burst hop", 48000, {{36050, 2000, 0.5f}}, 12000},
        {"hop holds 17/24 of a full burst hop", 48000, {{36070, 2000, 0.5f}}, 12240},
        {"burst late in its hop", 48000, {{36200, 2000, 0.5f}}, 12240},
        {"region start off the hop grid", 48100, {{36000, 2000, 0.5f}}, 11900},
        {"earlier burst at 0.81 of the peak wins", 48000, {{30000, 480, 0.45f}, {39840, 480, 0.5f}}, 6000},
        {"earlier burst at 0.64 of the peak loses", 48000, {{30000, 480, 0.4f}, {39840, 480, 0.5f}}, 15840},
        {"burst only in the pending hop", 48100, {{48000, 100, 0.5f}}, 0, 0.0f},
        {"burst before the region", 48000, {{20000, 480, 0.9f}, {39840, 480, 0.5f}}, 15840},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine engine;
        engine.prepare (48000.0);
        const auto signal = [&c] (std::int64_t n) { return burstSignal (c.bursts, n, c.background); };
        feed (engine, signal, signal, 0, c.recorded, noContraction());
        processFrame (engine, 0.0f, 0.0f, withCapture (noContraction(), true));
        EXPECT_EQ (engine.view().onsetOffset, c.onset);
    }
}

TEST (OnsetSearch, EveryRepeatStartsAtTheOnsetAndWrapsAtTheRegionEnd)
{
    Engine engine;
    engine.prepare (48000.0);
    const std::vector<Burst> bursts{{36000, 2000, 0.5f}};
    const auto signal = [&bursts] (std::int64_t n) { return burstSignal (bursts, n); };
    const auto settings = noContraction();
    feed (engine, signal, signal, 0, 48000, settings);

    const auto held = withCapture (settings, true);
    const std::int64_t regionStart = 48000 - region;
    const std::int32_t onset = 12000;
    const std::int32_t edgeFade = 48;

    // The second pass shows that later repeats also start at the onset, not at the region's start.
    for (int repeat = 0; repeat < 2; ++repeat)
    {
        for (std::int32_t p = 0; p < region; ++p)
        {
            // The first of these calls is the capture itself and already plays position 0. Live
            // input is silent, and heldLeft and heldRight show the looped voice alone.
            processFrame (engine, 0.0f, 0.0f, held);
            ASSERT_EQ (engine.view().onsetOffset, onset);
            // the wrap from the region's end to its start fades like the edges
            const std::int32_t wrap = region - onset;
            if (p == wrap - 1 || p == wrap)
            {
                ASSERT_EQ (engine.view().heldLeft, 0.0f) << "the frames either side of the wrap are silent";
            }
            // Faded frames are scaled, so they cannot equal the recorded signal exactly.
            if (p < edgeFade || p >= region - edgeFade || std::abs (p - wrap) <= edgeFade)
                continue;
            // Position 100 reads frame 24,000 + 12,100 = 36,100; position 13,000 has wrapped and
            // reads 24,000 + 1,000 = 25,000.
            const std::int64_t n = regionStart + (onset + p) % region;
            ASSERT_EQ (engine.view().heldLeft, signal (n)) << "repeat " << repeat << " position " << p;
            ASSERT_EQ (engine.view().heldRight, signal (n));
        }
    }
}

namespace
{
// The onset rule applied to every bin of the ring, as read from a view taken
// just before the capture frame: the first hop of the region's valid part
// with three quarters of its peak energy.
std::int32_t onsetOverWholeRing (const std::vector<Engine::EnergyBin>& bins, std::uint64_t sampleCounter,
                                 std::int32_t recordedCount, std::int32_t historySize, std::int32_t loopStart,
                                 std::int32_t startLength)
{
    const auto validFrames = (std::uint64_t) std::min (recordedCount, startLength);
    // Distance from the loop's start going forward round the ring. With a history of 768,001, a
    // loop start of 768,000 and a bin at 239, it is 240.
    const auto offsetOf = [&] (const Engine::EnergyBin& bin)
    { return (bin.startIndex + historySize - loopStart) % historySize; };
    const auto counts = [&] (const Engine::EnergyBin& bin)
    {
        // An endCount of 0 marks an empty bin. Comparing endCount with sampleCounter first keeps
        // the unsigned subtraction from wrapping. The age test drops hops that ended before the
        // valid part, and the offset test drops those starting outside the region.
        return bin.endCount != 0 && bin.endCount <= sampleCounter &&
               sampleCounter - bin.endCount <= validFrames && offsetOf (bin) < startLength;
    };

    float peak = 0.0f;
    for (const auto& bin : bins)
        if (counts (bin))
            peak = std::max (peak, bin.energy);
    // Without this, a peak of 0 would give a threshold of 0 that every counted bin meets.
    if (!(peak > 0.0f))
        return 0;

    // The ring's order is not the region's order, so the smallest offset is sought, not the first
    // match. The peak bin itself qualifies, so this start value is always replaced.
    std::int32_t earliest = startLength;
    for (const auto& bin : bins)
        if (counts (bin) && bin.energy >= 0.75f * peak)
            earliest = std::min (earliest, offsetOf (bin));
    return earliest;
}
} // namespace

TEST (OnsetSearch, FindsWhatTheWholeRingHolds)
{
    // Random bursts over long recordings: the ring of bins wraps several
    // times, regions reach the whole history, and resets and timeline jumps
    // leave empty bins and moved hop grids behind.
    struct Case
    {
        const char* name;
        double seconds;   // recorded before the capture
        double beats;     // region length at 30 BPM (2 s a beat) and 48 kHz
        bool resetMidway; // a reset a third of the way through
        bool jumpMidway;  // a timeline jump half way through
    };
    const Case cases[] = {
        {"short region, ring wrapped", 40.0, 0.5, false, false},
        {"whole history, ring wrapped", 47.3, 8.0, false, false},
        {"whole history, ring not yet full", 12.0, 8.0, false, false},
        {"region longer than the audio since a reset", 30.0, 8.0, true, false},
        {"hop grid moved by a timeline jump", 37.7, 4.0, false, true},
        {"both", 61.1, 8.0, true, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine engine;
        engine.prepare (48000.0);
        Settings settings;
        settings.bpm = 30.0;
        settings.startBeats = settings.endBeats = c.beats;

        // The same seed for each case makes its signal repeatable.
        std::uint32_t random = 99;
        const auto next = [&random]
        {
            random = random * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly, and dividing by 2^24 gives a value from 0 up to
            // but not including 1.
            return (random >> 8) * (1.0f / 16777216.0f);
        };

        const auto total = (std::int64_t) (c.seconds * 48000.0);
        // 997 is no multiple of the 240-frame hop, so block edges and level changes fall at
        // shifting places within hops.
        std::vector<float> block (997);
        for (std::int64_t done = 0; done < total;)
        {
            const auto n = (int) std::min<std::int64_t> ((std::int64_t) block.size(), total - done);
            // About one block in ten is a burst with a level up to 1; the others stay below 0.01.
            const float level = next() < 0.1f ? next() : 0.01f * next();
            for (int i = 0; i < n; ++i)
                block[(std::size_t) i] = level * (next() - 0.5f);
            auto right = block;
            engine.process (block.data(), right.data(), n, settings);

            const auto before = done;
            done += n;
            // True only for the block that reaches or crosses the mark, so the reset happens once,
            // between two process calls.
            if (c.resetMidway && before < total / 3 && done >= total / 3)
                engine.reset();
            if (c.jumpMidway && before < total / 2 && done >= total / 2)
                engine.alignToTimeline (123457);
        }

        const auto view = engine.view();
        // A copy, because the capture frame is recorded too and may alter the bins and counters.
        // loopStart and startLength are read after the capture, which sets them.
        const auto bins = view.energyBins;
        const auto sampleCounter = view.sampleCounter;
        const auto recordedCount = view.recordedCount;

        processFrame (engine, 0.0f, 0.0f, withCapture (settings, true));
        ASSERT_TRUE (engine.isLooping);
        EXPECT_EQ (engine.view().onsetOffset,
                   onsetOverWholeRing (bins, sampleCounter, recordedCount, view.historySize,
                                       engine.view().loopStart, engine.startLength));
    }
}
