// The chain's rest (processOrRest): until it rests it computes exactly what
// process does; it rests only once what it drops is below -100 dBFS; resting
// keeps the modulation where a running chain would have it; input or a
// rising delay or room amount wakes it.

#include "EffectsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockFrames = 37;

EffectSettings ringing()
{
    EffectSettings settings;
    settings.delay = 1.0f;
    settings.room = 1.0f;
    settings.roomTime = 0.6f;
    settings.chorus = 0.5f;
    settings.phaser = 0.5f;
    settings.resonance = 0.5f;
    settings.cutoff = 5000.0f;
    return settings;
}

// Half a second of noise and then silence.
std::vector<float> burstThenSilence (std::size_t frames, unsigned seed)
{
    std::vector<float> x (frames, 0.0f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (std::size_t n = 0; n < (std::size_t) (0.5 * sampleRate); ++n)
        x[n] = noise (rng);
    return x;
}

struct Pair
{
    std::vector<float> left, right;
};

// Runs both chains over the same input, blockFrames at a time; `resting`
// gets processOrRest, `running` process. Records the first frame of the
// block in which the resting one first rests (-1 if never).
struct SideBySide
{
    Effects resting, running;
    Pair restingOut, runningOut;
    long restFrame = -1;

    SideBySide (const EffectSettings& settings)
    {
        prepareAndConfigure (resting, sampleRate, settings);
        prepareAndConfigure (running, sampleRate, settings);
    }

    void run (const std::vector<float>& left, const std::vector<float>& right)
    {
        for (std::size_t start = 0; start < left.size(); start += blockFrames)
        {
            const auto n = std::min<std::size_t> (blockFrames, left.size() - start);
            std::vector<float> l (left.begin() + (long) start, left.begin() + (long) (start + n));
            std::vector<float> r (right.begin() + (long) start, right.begin() + (long) (start + n));
            auto l2 = l, r2 = r;
            resting.processOrRest (l.data(), r.data(), (int) n);
            running.process (l2.data(), r2.data(), (int) n);
            restingOut.left.insert (restingOut.left.end(), l.begin(), l.end());
            restingOut.right.insert (restingOut.right.end(), r.begin(), r.end());
            runningOut.left.insert (runningOut.left.end(), l2.begin(), l2.end());
            runningOut.right.insert (runningOut.right.end(), r2.begin(), r2.end());
            if (restFrame < 0 && resting.view().resting)
                restFrame = (long) start; // the block in which it rests
        }
    }
};
} // namespace

TEST (Rest, ComputesWhatProcessDoesUntilItRestsAndDropsOnlyWhatIsInaudible)
{
    const auto frames = (std::size_t) (6.0 * sampleRate);
    SideBySide chains (ringing());
    chains.run (burstThenSilence (frames, 1), burstThenSilence (frames, 2));

    ASSERT_GT (chains.restFrame, 0);
    const auto restFrame = (std::size_t) chains.restFrame;
    const auto quietNeeded = (std::size_t) std::ceil (Effects::quietSecondsToRest * sampleRate);
    EXPECT_GT (restFrame, (std::size_t) (0.5 * sampleRate) + quietNeeded);

    EXPECT_EQ (std::memcmp (chains.restingOut.left.data(), chains.runningOut.left.data(),
                            restFrame * sizeof (float)),
               0);
    EXPECT_EQ (std::memcmp (chains.restingOut.right.data(), chains.runningOut.right.data(),
                            restFrame * sizeof (float)),
               0);

    // From the rest on: silence, where the running chain had less than -100
    // dBFS (in the block of the rest, the frames before it are the same).
    float dropped = 0.0f, written = 0.0f;
    for (auto n = restFrame; n < frames; ++n)
    {
        const auto same = chains.restingOut.left[n] == chains.runningOut.left[n] &&
                          chains.restingOut.right[n] == chains.runningOut.right[n];
        if (n < restFrame + blockFrames && same)
            continue;
        dropped =
            std::max ({dropped, std::abs (chains.runningOut.left[n]), std::abs (chains.runningOut.right[n])});
        written =
            std::max ({written, std::abs (chains.restingOut.left[n]), std::abs (chains.restingOut.right[n])});
    }
    EXPECT_GT (dropped, 0.0f);
    EXPECT_LT (dropped, Effects::restLevel);
    EXPECT_EQ (written, 0.0f);

    // It rests in the block where the quiet stretch after the last loud frame is complete.
    const auto loud = [&chains] (std::size_t n)
    {
        return std::abs (chains.runningOut.left[n]) >= Effects::restLevel ||
               std::abs (chains.runningOut.right[n]) >= Effects::restLevel;
    };
    std::size_t lastLoud = 0;
    for (std::size_t n = 0; n < restFrame; ++n)
        if (loud (n))
            lastLoud = n;
    const auto quietEnds = lastLoud + 1 + quietNeeded;
    EXPECT_GE (quietEnds, restFrame);
    EXPECT_LE (quietEnds, restFrame + blockFrames);
}

TEST (Rest, KeepsTheModulationInStepAndWakesOnInput)
{
    const auto frames = (std::size_t) (5.0 * sampleRate);
    SideBySide chains (ringing());
    chains.run (burstThenSilence (frames, 3), burstThenSilence (frames, 4));
    ASSERT_TRUE (chains.resting.view().resting);

    // The phase moved frame by frame as the running chain's did.
    EXPECT_EQ (chains.resting.view().lfoPhase, chains.running.view().lfoPhase);

    // A sine wakes it; the output follows the running chain's to within
    // what that one still held below -100 dBFS.
    const auto wake = sine (330.0, sampleRate, (std::size_t) (0.5 * sampleRate), 0.5);
    const auto before = chains.runningOut.left.size();
    chains.run (wake, wake);
    EXPECT_FALSE (chains.resting.view().resting);
    double largest = 0.0, difference = 0.0;
    for (auto n = before; n < chains.runningOut.left.size(); ++n)
    {
        largest = std::max (largest, (double) std::abs (chains.runningOut.left[n]));
        difference =
            std::max (difference, (double) std::abs (chains.runningOut.left[n] - chains.restingOut.left[n]));
    }
    EXPECT_GT (largest, 0.1);
    EXPECT_LT (difference, 1.0e-4);
}

struct AmountChange
{
    const char* name;
    float delay;
    float room;
    float cutoff;
    bool wakes;
};

class RestAmounts : public ::testing::TestWithParam<AmountChange>
{
};

// Lines can hold what a low amount kept from being heard: raising the delay
// or the room brings it up, so a rise wakes the chain; anything else, on
// silence, leaves it resting.
TEST_P (RestAmounts, OnlyARisingDelayOrRoomWakesIt)
{
    const auto change = GetParam();
    auto settings = ringing();
    settings.delay = settings.room = 0.5f;
    Effects fx;
    prepareAndConfigure (fx, sampleRate, settings);
    auto x = burstThenSilence ((std::size_t) (8.0 * sampleRate), 5);
    auto y = x;
    fx.processOrRest (x.data(), y.data(), (int) x.size());
    ASSERT_TRUE (fx.view().resting);

    settings.delay = change.delay;
    settings.room = change.room;
    settings.cutoff = change.cutoff;
    fx.configure (settings, 120.0);
    std::vector<float> silenceL (64, 0.0f), silenceR (64, 0.0f);
    fx.processOrRest (silenceL.data(), silenceR.data(), 64);
    EXPECT_EQ (fx.view().resting, !change.wakes);
}

INSTANTIATE_TEST_SUITE_P (Changes, RestAmounts,
                          ::testing::Values (AmountChange{"delayUp", 0.6f, 0.5f, 5000.0f, true},
                                             AmountChange{"roomUp", 0.5f, 0.9f, 5000.0f, true},
                                             AmountChange{"bothDown", 0.1f, 0.2f, 5000.0f, false},
                                             AmountChange{"cutoffMoves", 0.5f, 0.5f, 300.0f, false}),
                          [] (const auto& info) { return std::string (info.param.name); });

// process() runs without watching, so a chain that ran with it starts its
// quiet stretch afresh under processOrRest.
TEST (Rest, ProcessEndsARest)
{
    Effects fx;
    prepareAndConfigure (fx, sampleRate, ringing());
    std::vector<float> l ((std::size_t) (2.0 * sampleRate), 0.0f), r = l;
    fx.processOrRest (l.data(), r.data(), (int) l.size());
    ASSERT_TRUE (fx.view().resting);

    fx.process (l.data(), r.data(), 32);
    EXPECT_FALSE (fx.view().resting);
    fx.processOrRest (l.data(), r.data(), 32);
    EXPECT_FALSE (fx.view().resting);
    EXPECT_EQ (fx.view().quietFrames, 32);
}
