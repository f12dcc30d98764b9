#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr std::int32_t region = 24000; // one beat at 120 BPM and 48 kHz

float regionLeft (const Engine& engine, std::int32_t offset)
{
    return engine.regionFrame (offset)[0];
}

float regionRight (const Engine& engine, std::int32_t offset)
{
    return engine.regionFrame (offset)[1];
}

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
    feed (engine, constant (0.5f), constant (-0.5f), 0, 48000, settings);

    engine.reset();
    feed (engine, constant (0.25f), constant (0.25f), 0, 1, withCapture (settings, true));
    ASSERT_TRUE (engine.isLooping);
    for (std::int32_t k = 0; k < region; ++k)
    {
        ASSERT_EQ (regionLeft (engine, k), 0.0f) << k;
        ASSERT_EQ (regionRight (engine, k), 0.0f) << k;
    }

    // The loop still runs and contracts, and with mix 1 it mutes the dry signal once the gate is open.
    const auto held = withCapture (settings, true);
    auto out = feed (engine, constant (0.25f), constant (0.25f), 1, 3 * region, held, 1);
    EXPECT_TRUE (engine.isLooping);
    EXPECT_LT (engine.loopLength, engine.startLength);
    for (std::size_t i = 300; i < out.left.size(); ++i)
    {
        ASSERT_EQ (out.left[i], 0.0f) << i;
        ASSERT_EQ (out.right[i], 0.0f) << i;
    }
}

TEST (CaptureRegion, RegionHoldsWhatWasRecordedSinceTheLastResetAndSilenceBeforeIt)
{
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
        std::int64_t framesAfter;
    };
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
            processFrame (engine, left (n), right (n), withCapture (settings, true));
            ++n;
            for (; engine.isLooping; ++n)
            {
                ASSERT_LT (n, c.framesBefore + 1000) << "the released loop did not end";
                processFrame (engine, left (n), right (n), settings);
            }
        }
        const auto end = c.framesBefore + c.framesAfter;
        feed (engine, left, right, n, end - n, settings, 4096);

        processFrame (engine, 0.0f, 0.0f, withCapture (settings, true));
        ASSERT_EQ (engine.startLength, region);
        ASSERT_EQ ((engine.view().loopStart + region) % engine.view().historySize,
                   (engine.view().writeIndex + engine.view().historySize - 1) % engine.view().historySize)
            << "the region ends with the frame before the capture";

        const auto recorded = c.then == Then::reset ? c.framesAfter : end;
        const auto valid = static_cast<std::int32_t> (std::min<std::int64_t> (recorded, region));
        for (std::int32_t k = 0; k < region; ++k)
        {
            const bool stale = k < region - valid;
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
    EXPECT_EQ (engine.view().onsetOffset, 0);
}

TEST (OnsetSearch, AudioFromBeforeAResetPlaysNoPart)
{
    Engine engine;
    engine.prepare (48000.0);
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
        std::int32_t onset;
        float background = 0.01f;
    };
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

    for (int repeat = 0; repeat < 2; ++repeat)
    {
        for (std::int32_t p = 0; p < region; ++p)
        {
            processFrame (engine, 0.0f, 0.0f, held);
            ASSERT_EQ (engine.view().onsetOffset, onset);
            // the wrap from the region's end to its start fades like the edges
            const std::int32_t wrap = region - onset;
            if (p == wrap - 1 || p == wrap)
            {
                ASSERT_EQ (engine.view().heldLeft, 0.0f) << "the frames either side of the wrap are silent";
            }
            if (p < edgeFade || p >= region - edgeFade || std::abs (p - wrap) <= edgeFade)
                continue;
            const std::int64_t n = regionStart + (onset + p) % region;
            ASSERT_EQ (engine.view().heldLeft, signal (n)) << "repeat " << repeat << " position " << p;
            ASSERT_EQ (engine.view().heldRight, signal (n));
        }
    }
}
