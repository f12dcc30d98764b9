// Tails: with the switch on, a release stops the loop but lets the delay's
// echoes and the room's decay ring out at their own rate while the dry
// signal returns; a new capture does not cut them; once they are gone the
// chain rests. With it off, a release cuts the chain with the loop.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double bpm = 110.0;
constexpr int blockSize = 256;

// A drum-like hit on every beat at 110 BPM (broadband, decaying) over a low
// tone, about -6 dBFS at its peaks.
float drums (std::int64_t n)
{
    const auto beat = static_cast<std::int64_t> (sampleRate * 60.0 / bpm);
    const auto sinceHit = static_cast<double> (n % beat);
    const auto hash = (static_cast<std::uint64_t> (n) * 2654435761u) >> 16;
    const auto noise = static_cast<double> (hash % 65536u) / 32768.0 - 1.0;
    return static_cast<float> (0.4 * std::exp (-sinceHit / 3000.0) * noise +
                               0.1 * std::sin (0.013 * (double) n));
}

Settings roomAndDelay (bool tails, float roomTime = 6.0f)
{
    Settings settings;
    settings.bpm = bpm;
    settings.startBeats = 1.0;
    settings.endBeats = 1.0;
    settings.effects.room = 1.0f;
    settings.effects.roomTime = roomTime;
    settings.effects.delay = 1.0f;
    settings.effects.tails = tails;
    return settings;
}

// When the capture gate is on: from captureAt to releaseAt, and again from
// recaptureAt (if not negative). The input plays until inputUntil, then is silent.
struct Performance
{
    double captureAt = 2.0;
    double releaseAt = 4.0;
    double recaptureAt = -1.0;
    double inputUntil = 1.0e9;
    double seconds = 6.0;
};

// The first block start at or after a time: where a gate change takes effect.
std::int64_t blockFrame (double seconds)
{
    const auto frame = static_cast<std::int64_t> (std::ceil (seconds * sampleRate));
    return (frame + blockSize - 1) / blockSize * blockSize;
}

float inputAt (const Performance& p, std::int64_t n)
{
    return n < static_cast<std::int64_t> (p.inputUntil * sampleRate) ? drums (n) : 0.0f;
}

void append (StereoBuffer& to, const StereoBuffer& from)
{
    to.left.insert (to.left.end(), from.left.begin(), from.left.end());
    to.right.insert (to.right.end(), from.right.begin(), from.right.end());
}

StereoBuffer perform (Engine& engine, const Performance& p, Settings settings)
{
    const auto total = static_cast<std::int64_t> (p.seconds * sampleRate);
    const auto signal = [&p] (std::int64_t n) { return inputAt (p, n); };
    StereoBuffer output;

    for (std::int64_t start = 0; start < total; start += blockSize)
    {
        const bool first = start >= blockFrame (p.captureAt) && start < blockFrame (p.releaseAt);
        const bool again = p.recaptureAt >= 0.0 && start >= blockFrame (p.recaptureAt);
        settings.capture = first || again;
        append (output, feed (engine, signal, signal, start,
                              std::min<std::int64_t> (blockSize, total - start), settings, blockSize));
    }
    return output;
}

StereoBuffer perform (const Performance& p, const Settings& settings)
{
    Engine engine;
    engine.prepare (sampleRate);
    return perform (engine, p, settings);
}

// RMS of both channels over [from, from + frames), in dB (-300 for silence).
double levelDb (const StereoBuffer& b, std::int64_t from, std::int64_t frames)
{
    double sum = 0.0;
    for (auto n = from; n < from + frames; ++n)
    {
        const auto i = static_cast<std::size_t> (n);
        sum += (double) b.left[i] * b.left[i] + (double) b.right[i] * b.right[i];
    }
    const auto rms = std::sqrt (sum / (2.0 * (double) frames));
    return rms > 0.0 ? 20.0 * std::log10 (rms) : -300.0;
}

struct Decay
{
    const char* name;
    float roomTime;
    float delay;
};

class TailDecay : public ::testing::TestWithParam<Decay>
{
};
} // namespace

// Room 1, room time 6 s, delay 1 (and room time 2 s, and no delay), a
// release after two seconds of loop, the input silent from the release on.
// The tail falls smoothly, by less than 10 dB per 100 ms (the echoes lose
// 8.4 dB each, a cut loses everything in 5 ms), and takes about the room time
// to lose 60 dB: the room's lines lose exactly 60 dB in the room time at low
// frequencies and its damping only makes them lose more.
TEST_P (TailDecay, ReleaseLetsTheRoomAndEchoesDieAwayAtTheirOwnRate)
{
    const auto roomTime = GetParam().roomTime;
    auto settings = roomAndDelay (true, roomTime);
    settings.effects.delay = GetParam().delay;
    Performance p;
    p.inputUntil = p.releaseAt;
    p.seconds = p.releaseAt + roomTime + 3.0;
    const auto out = perform (p, settings);

    const auto release = blockFrame (p.releaseAt);
    const auto window = static_cast<std::int64_t> (0.1 * sampleRate);
    const auto loopLevel = levelDb (out, release - window, window);
    const auto first =
        release + static_cast<std::int64_t> (0.01 * sampleRate); // the loop's 5 ms fade is over
    const auto startLevel = levelDb (out, first, window);

    // The room alone, at its full amount, starts some 15 dB below the loop
    // that fed it; a cut leaves nothing.
    EXPECT_GT (loopLevel, -30.0);
    EXPECT_GT (startLevel, loopLevel - 20.0) << "the chain is cut with the loop";

    double previous = startLevel;
    double secondsTo60 = -1.0;
    for (auto from = first + window; from + window <= static_cast<std::int64_t> (out.left.size());
         from += window)
    {
        const auto level = levelDb (out, from, window);
        EXPECT_GT (level, previous - 10.0)
            << "a step down at " << (double) (from - release) / sampleRate << " s";
        previous = level;
        if (level < startLevel - 60.0)
        {
            secondsTo60 = (double) (from - first) / sampleRate;
            break;
        }
    }

    std::cout << GetParam().name << ": the tail falls by 60 dB in " << secondsTo60 << " s\n";
    ::testing::Test::RecordProperty ("secondsTo60dB", std::to_string (secondsTo60));
    EXPECT_GT (secondsTo60, 0.5 * roomTime);
    EXPECT_LT (secondsTo60, roomTime + 0.2);
}

INSTANTIATE_TEST_SUITE_P (RoomTimes, TailDecay,
                          ::testing::Values (Decay{"roomTime6", 6.0f, 1.0f}, Decay{"roomTime2", 2.0f, 1.0f},
                                             Decay{"roomTime6NoDelay", 6.0f, 0.0f}),
                          [] (const auto& info) { return std::string (info.param.name); });

// The loop stops within 5 ms, and neither its end nor the tail's start
// clicks: the output's second difference around the release stays within
// the input's own and what the loop played, and what the chain adds to the
// returning dry signal does not step down.
TEST (Tails, TheLoopStopsWithin5msWithoutAClick)
{
    Performance p;
    p.seconds = p.releaseAt + 1.0;
    const auto out = perform (p, roomAndDelay (true));
    const auto release = blockFrame (p.releaseAt);

    Engine counting;
    counting.prepare (sampleRate);
    Performance untilRelease = p;
    untilRelease.seconds = (double) release / sampleRate;
    perform (counting, untilRelease, roomAndDelay (true));
    EXPECT_LE (releaseUntilEnded (counting, roomAndDelay (true)), static_cast<int> (0.005 * sampleRate) + 1);

    const auto input = render ([&p] (std::int64_t n) { return inputAt (p, n); },
                               [&p] (std::int64_t n) { return inputAt (p, n); }, 0,
                               static_cast<std::int64_t> (out.left.size()));
    const auto second = static_cast<std::int64_t> (sampleRate);
    const auto own =
        std::max (largestSecondDifference (input.left, release - second + 1, release + second / 2),
                  largestSecondDifference (out.left, release - second + 1, release - 512));
    const auto atRelease = largestSecondDifference (out.left, release - 255, release + 2048);
    EXPECT_LE (atRelease, 1.5 * own);

    // What the chain adds to the dry signal does not drop away at the release.
    StereoBuffer added = out;
    for (std::size_t i = 0; i < added.left.size(); ++i)
    {
        added.left[i] -= input.left[i];
        added.right[i] -= input.right[i];
    }
    const auto tenMs = static_cast<std::int64_t> (0.01 * sampleRate);
    EXPECT_GT (levelDb (added, release + tenMs / 2, tenMs), levelDb (added, release - tenMs, tenMs) - 20.0);
}

// Switching tails off while a tail rings fades it out in 5 ms as a release
// fades a loop, rather than cutting it: on a 1 kHz tone's tail, whose own
// second difference is small, no frame around the switch goes far above it.
TEST (Tails, SwitchingThemOffFadesTheTail)
{
    const auto tone = [] (std::int64_t n)
    {
        return n < blockFrame (4.0) ? (float) (0.5 * std::sin (2.0 * M_PI * 1000.0 * (double) n / sampleRate))
                                    : 0.0f;
    };
    Engine engine;
    engine.prepare (sampleRate);
    auto settings = roomAndDelay (true, 2.0f);
    StereoBuffer out;
    const auto switchAt = blockFrame (4.5);
    for (std::int64_t start = 0; start < blockFrame (5.0); start += blockSize)
    {
        settings.capture = start >= blockFrame (2.0) && start < blockFrame (4.0);
        settings.effects.tails = start < switchAt;
        append (out, feed (engine, tone, tone, start, blockSize, settings, blockSize));
    }

    const auto window = static_cast<std::int64_t> (0.1 * sampleRate);
    EXPECT_GT (levelDb (out, switchAt - window, window), -40.0);
    const auto own = largestSecondDifference (out.left, switchAt - window + 1, switchAt);
    EXPECT_LE (largestSecondDifference (out.left, switchAt - 15, switchAt + 512), 2.0 * own);

    // 5 ms on, only the silent input is heard.
    const auto faded = switchAt + static_cast<std::int64_t> (0.005 * sampleRate) + 1;
    for (auto n = faded; n < static_cast<std::int64_t> (out.left.size()); ++n)
        ASSERT_EQ (out.left[static_cast<std::size_t> (n)], 0.0f) << n;
}

// A capture while the tail rings plays a loop of silence here: the output
// must be exactly the tail it would have been without the capture.
TEST (Tails, ANewCaptureDoesNotCutThem)
{
    Performance p;
    p.inputUntil = p.releaseAt;
    p.seconds = p.releaseAt + 3.0;
    const auto without = perform (p, roomAndDelay (true));
    p.recaptureAt = p.releaseAt + 1.0;
    Engine engine;
    engine.prepare (sampleRate);
    const auto with = perform (engine, p, roomAndDelay (true));
    EXPECT_TRUE (engine.isLooping);

    const auto recapture = blockFrame (p.recaptureAt);
    EXPECT_GT (levelDb (without, recapture, static_cast<std::int64_t> (0.1 * sampleRate)), -60.0);
    EXPECT_EQ (std::memcmp (with.left.data(), without.left.data(), with.left.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (with.right.data(), without.right.data(), with.right.size() * sizeof (float)), 0);
}

// Once the tail is below -100 dBFS the chain stops computing, and the
// output is the input again, give or take the DC blocker's last trace of
// the tail; what the rest drops was below -100 dBFS, so the stop does not
// step. A capture wakes it.
TEST (Tails, TheChainRestsOnceTheTailIsGone)
{
    Performance p;
    p.seconds = p.releaseAt + 0.5;
    auto settings = roomAndDelay (true, 1.0f);
    Engine engine;
    engine.prepare (sampleRate);
    auto out = perform (engine, p, settings);
    EXPECT_FALSE (engine.view().effectChain.view().resting);

    // The input goes on, the loop is released; run until the chain rests.
    settings.capture = false;
    std::int64_t frame = static_cast<std::int64_t> (out.left.size());
    const auto limit = frame + static_cast<std::int64_t> (20.0 * sampleRate);
    StereoBuffer tail, input;
    while (!engine.view().effectChain.view().resting && frame < limit)
    {
        const auto in = render (drums, drums, frame, blockSize);
        auto block = in;
        processBuffer (engine, block, settings, blockSize);
        append (input, in);
        append (tail, block);
        frame += blockSize;
    }
    ASSERT_TRUE (engine.view().effectChain.view().resting);

    // The tail was heard for a while, and all it left was below -100 dBFS.
    const auto restFrames = static_cast<std::int64_t> (std::ceil (Effects::quietSecondsToRest * sampleRate));
    const auto heard = static_cast<std::int64_t> (tail.left.size());
    EXPECT_GT (heard, restFrames + static_cast<std::int64_t> (sampleRate));
    double largestAdded = 0.0;
    for (auto n = heard - restFrames; n < heard; ++n)
    {
        const auto i = static_cast<std::size_t> (n);
        largestAdded = std::max ({largestAdded, (double) std::abs (tail.left[i] - input.left[i]),
                                  (double) std::abs (tail.right[i] - input.right[i])});
    }
    EXPECT_LT (largestAdded, 2.0e-5); // the tail below 1e-5 plus the sum's rounding

    // Resting: the dry signal alone.
    auto later = render (drums, drums, frame, 4 * blockSize);
    const auto expected = later;
    processBuffer (engine, later, settings, blockSize);
    EXPECT_TRUE (engine.view().effectChain.view().resting);
    for (std::size_t i = 0; i < later.left.size(); ++i)
    {
        ASSERT_NEAR (later.left[i], expected.left[i], Effects::restLevel) << i;
        ASSERT_NEAR (later.right[i], expected.right[i], Effects::restLevel) << i;
    }

    // A capture brings the chain back.
    settings.capture = true;
    auto looped = render (drums, drums, frame + 4 * blockSize, 4 * blockSize);
    processBuffer (engine, looped, settings, blockSize);
    EXPECT_FALSE (engine.view().effectChain.view().resting);
    EXPECT_TRUE (engine.isLooping);
}

// The performance of the report with tails on, cut into blocks in several
// ways: one frame at a time, 37, 256 and random sizes give the same bits,
// through the release, the rest, a rise of the delay amount while resting
// and a new capture.
TEST (Tails, BlocksGiveTheSameBitsThroughRestAndWake)
{
    const auto run = [] (int cutting, bool& rested)
    {
        Engine engine;
        engine.prepare (sampleRate);
        auto settings = roomAndDelay (true, 0.5f);
        settings.effects.delay = 0.2f;
        settings.effects.chorus = 0.5f;
        settings.effects.phaser = 0.5f;
        std::mt19937 rng (5);
        StereoBuffer out;
        rested = false;

        // Boundaries every 2048 frames where the settings change, the same in every cutting.
        const auto total = static_cast<std::int64_t> (9.0 * sampleRate);
        for (std::int64_t stretch = 0; stretch < total; stretch += 2048)
        {
            const auto seconds = (double) stretch / sampleRate;
            settings.capture = (seconds >= 1.0 && seconds < 2.0) || seconds >= 8.0;
            settings.effects.delay = seconds >= 6.5 ? 0.6f : 0.2f;
            const auto signal = [] (std::int64_t n) {
                return n < (std::int64_t) (2.0 * sampleRate) || n > (std::int64_t) (7.9 * sampleRate)
                           ? drums (n)
                           : 0.0f;
            };
            auto buffer = render (signal, signal, stretch, 2048);
            for (int done = 0; done < 2048;)
            {
                const int size =
                    std::min (2048 - done, cutting > 0 ? cutting : 1 + static_cast<int> (rng() % 700));
                engine.process (buffer.left.data() + done, buffer.right.data() + done, size, settings);
                rested = rested || engine.view().effectChain.view().resting;
                done += size;
            }
            append (out, buffer);
        }
        return out;
    };

    bool rested = false;
    const auto reference = run (1, rested);
    EXPECT_TRUE (rested);
    for (const int cutting : {37, 256, 0})
    {
        SCOPED_TRACE (cutting);
        bool restedToo = false;
        const auto cut = run (cutting, restedToo);
        EXPECT_TRUE (restedToo);
        EXPECT_EQ (std::memcmp (cut.left.data(), reference.left.data(), cut.left.size() * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (cut.right.data(), reference.right.data(), cut.right.size() * sizeof (float)),
                   0);
    }
}

// Tails off: 5 ms after the gate has closed the output is the input, bit
// for bit, and the chain goes on running on silence as it always has.
TEST (Tails, OffCutsTheChainWithTheLoop)
{
    Performance p;
    p.seconds = p.releaseAt + 2.0;
    Engine engine;
    engine.prepare (sampleRate);
    const auto out = perform (engine, p, roomAndDelay (false));
    const auto closed = blockFrame (p.releaseAt) + static_cast<std::int64_t> (0.005 * sampleRate) + 1;
    for (auto n = closed; n < static_cast<std::int64_t> (out.left.size()); ++n)
    {
        const auto i = static_cast<std::size_t> (n);
        ASSERT_EQ (out.left[i], drums (n)) << n;
        ASSERT_EQ (out.right[i], drums (n)) << n;
    }
    EXPECT_FALSE (engine.view().effectChain.view().resting);
    EXPECT_EQ (engine.view().effectChain.view().quietFrames, 0);
}
