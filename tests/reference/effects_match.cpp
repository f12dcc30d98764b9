// The optimised effect chain against the straightforward one it replaced:
// a long randomized render with knob moves, held settings (where cached
// coefficients are reused), tempo changes, resets, noise and transients must
// come out the same, within 1e-6 where a faster method replaced a library call.

#include "effects/Effects.h"
#include "reference/MatchRun.h"
#include "reference/ReferenceEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

// Limits the single worst sample, so a short burst of error cannot be averaged away by a long
// accurate render. Relative to a full scale of 1.0 it is -120 dB.
constexpr double tolerance = 1.0e-6;

// Running totals over a whole render, so that the test asserts once at the end instead of once per
// sample.
struct RenderResult
{
    double maxDifference = 0.0;
    // Counts exact inequality, so it includes samples that differ by far less than the tolerance.
    // It only feeds the failure message.
    long long differingSamples = 0;
    long long frames = 0;
    // Taken from the reference output alone, so a fault in the optimised chain cannot make a quiet
    // render look loud enough.
    double peak = 0.0;
};

// Random settings, mostly held for a while so that the smoothers settle,
// sometimes jumping, sometimes out of range or not finite.
class SettingsWalk
{
  public:
    // This one generator drives the settings, tempo, block sizes, resets and test signal. A seed
    // therefore replays the whole run, and adding, removing or reordering a single draw changes
    // everything after it.
    explicit SettingsWalk (unsigned seed) : rng (seed) {}

    vorl::EffectSettings next()
    {
        // One group of knobs moves in about every seventh block (1 / 0.15 = 6.7); in between, the
        // same values are returned again.
        if (chance (0.15))
        {
            switch (pick (9))
            {
            case 0:
                // Spread evenly over octaves rather than hertz: a draw of 0 gives 20, 0.5 gives
                // about 632, and values approach 20000 near 1. A linear draw would hardly visit
                // the low end.
                settings.cutoff = (float) (20.0 * std::pow (1000.0, uniform()));
                break;
            case 1:
                // Concentrates on the top of the range, half the time exactly 20000 and otherwise
                // 19600 to 20000, which the logarithmic draw above seldom reaches.
                settings.cutoff = chance (0.5) ? 20000.0f : 19600.0f + 400.0f * (float) uniform();
                break;
            case 2:
                settings.drive = chance (0.2) ? 0.0f : (float) uniform();
                break;
            case 3:
                settings.chorus = (float) uniform();
                settings.phaser = (float) uniform();
                break;
            case 4:
                settings.delay = (float) uniform();
                settings.room = (float) uniform();
                break;
            case 5:
                // Yields -1 to 2; the -1 lies below the modes 0 to 2 that the engine test draws.
                settings.filterMode = pick (4) - 1;
                break;
            case 6:
                settings.resonance = (float) uniform();
                break;
            case 7:
                // Covers 0.2 to 6.7, slightly beyond both ends of the 0.3 to 6.0 used by the
                // engine test.
                settings.roomTime = (float) (0.2 + 6.5 * uniform());
                break;
            default:
                settings.roomTone = (float) uniform();
                break;
            }
        }

        if (chance (0.002))
        {
            // values that configure must replace
            settings.cutoff = std::numeric_limits<float>::quiet_NaN();
            settings.roomTone = std::numeric_limits<float>::infinity();
        }
        else if (!std::isfinite (settings.cutoff) || !std::isfinite (settings.roomTone))
        {
            // Reached on the next call unless the rare draw hits again, so bad values usually last
            // one block. Both fields are restored together, even if a knob move has just made the
            // cutoff finite, because the room tone is still infinite.
            settings.cutoff = 5000.0f;
            settings.roomTone = 0.5f;
        }

        return settings;
    }

    double nextTempo()
    {
        if (chance (0.01))
            tempo = 30.0 + 270.0 * uniform();
        return tempo;
    }

    bool chance (double p) { return uniform() < p; }
    // The distribution includes both bounds, hence n - 1: pick (4) returns 0 to 3. n must be at
    // least 1.
    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }
    double uniform() { return std::uniform_real_distribution<double> (0.0, 1.0) (rng); }

    std::mt19937 rng;

  private:
    vorl::EffectSettings settings;
    double tempo = 120.0;
};

// Input with noise bursts, sines, loud clicks and silence (zeros keep the
// lines ringing out, which is what the chain sees while no loop plays).
class TestSignal
{
  public:
    explicit TestSignal (double sampleRate) : sr (sampleRate) {}

    std::array<float, 2> next (SettingsWalk& walk)
    {
        // Starting from zero, the first call already chooses a segment. A count of N lasts exactly
        // N frames, this one included; at 48 kHz that is 2400 to 26400 frames.
        if (--remaining <= 0)
        {
            kind = walk.pick (4);
            remaining = (int) (sr * (0.05 + 0.5 * walk.uniform()));
            // Reaches up to 1.15, so some segments go beyond full scale.
            level = (float) (0.05 + 1.1 * walk.uniform());
        }

        std::array<float, 2> frame{};
        // Advances during the other kinds too, so a sine segment can begin anywhere in its cycle
        // and open with a jump.
        phase += 2.0 * 3.141592653589793 * 220.0 / sr;

        switch (kind)
        {
        case 0:
            frame = {level * noise (walk), level * noise (walk)};
            break;
        case 1:
            frame = {level * (float) std::sin (phase), level * (float) std::sin (1.5 * phase)};
            break;
        case 2:
            // At 48 kHz this gives about 48 clicks a second. The right channel stays positive
            // while the left flips at random, so about half the clicks have opposite polarity in
            // the two channels.
            if (walk.chance (0.001))
                frame = {walk.chance (0.5) ? level : -level, level};
            break;
        default:
            break;
        }

        return frame;
    }

  private:
    static float noise (SettingsWalk& walk) { return (float) (2.0 * walk.uniform() - 1.0); }

    double sr;
    double phase = 0.0;
    int kind = 0;
    int remaining = 0;
    float level = 0.5f;
};

// Feeds identical input, settings, tempo and resets to both chains and compares them after each
// block. Both keep state between blocks, so a call made on one must be matched on the other at the
// same point, or the outputs drift apart for reasons unrelated to the optimisation.
RenderResult renderBoth (double sampleRate, double seconds, unsigned seed)
{
    auto fast = std::make_unique<vorl::Effects>();
    auto reference = std::make_unique<vorl::reference::Effects>();
    fast->prepare (sampleRate);
    reference->prepare (sampleRate);

    SettingsWalk walk (seed);
    TestSignal signal (sampleRate);
    RenderResult result;
    const auto totalFrames = (long long) (seconds * sampleRate);

    while (result.frames < totalFrames)
    {
        const auto settings = walk.next();
        const auto tempo = walk.nextTempo();
        // Nine blocks in ten have 256 frames; the others range from 1 to 2048. The last block is
        // not shortened, so the render can run slightly past totalFrames.
        const int blockSize = walk.chance (0.1) ? 1 + walk.pick (2048) : 256;

        if (walk.chance (0.0005))
        {
            fast->reset();
            reference->reset();
        }

        fast->configure (settings, tempo);
        reference->configure (settings, tempo);

        // half of the blocks through the block call, half frame by frame
        const bool wholeBlock = walk.chance (0.5);
        std::vector<float> left ((std::size_t) blockSize), right ((std::size_t) blockSize);
        std::vector<std::array<float, 2>> expected ((std::size_t) blockSize);

        for (std::size_t n = 0; n < (std::size_t) blockSize; ++n)
        {
            expected[n] = signal.next (walk);
            // Copies the input before the reference overwrites expected[n] in place; taken any
            // later, the fast chain would be fed processed audio.
            left[n] = expected[n][0];
            right[n] = expected[n][1];
            reference->process (expected[n]);

            if (!wholeBlock)
            {
                std::array<float, 2> frame{left[n], right[n]};
                // Both call styles act on the same instance, so switching between them from block
                // to block also checks that they carry state over alike.
                fast->process (frame);
                left[n] = frame[0];
                right[n] = frame[1];
            }
        }

        if (wholeBlock)
            fast->process (left.data(), right.data(), blockSize);

        for (std::size_t n = 0; n < (std::size_t) blockSize; ++n, ++result.frames)
        {
            const std::array<float, 2> a{left[n], right[n]};
            const auto& b = expected[n];

            for (std::size_t ch = 0; ch < 2; ++ch)
            {
                const auto difference = std::abs ((double) a[ch] - (double) b[ch]);
                result.maxDifference = std::max (result.maxDifference, difference);
                result.differingSamples += a[ch] != b[ch] ? 1 : 0;
                result.peak = std::max (result.peak, (double) std::abs (b[ch]));
            }
        }
    }

    return result;
}

class EffectsMatchReference : public ::testing::TestWithParam<double>
{
};

TEST_P (EffectsMatchReference, RandomizedSettingsAndSignal)
{
    const auto sampleRate = GetParam();
    // The rate doubles as the seed, so each rate gets its own sequence and a failure can be
    // repeated.
    const auto result = renderBoth (sampleRate, VORL_MATCH_SECONDS, (unsigned) sampleRate);

    // the render has to be loud enough for the comparison to mean something
    EXPECT_GT (result.peak, 0.5);
    EXPECT_LE (result.maxDifference, tolerance)
        << result.differingSamples << " of " << 2 * result.frames << " samples differ";
    char text[32];
    std::snprintf (text, sizeof (text), "%.3g", result.maxDifference);
    RecordProperty ("maxDifference", text);
}

// Test names may not contain a dot, so the rate is cast to int first: 44100.0 becomes "44100".
INSTANTIATE_TEST_SUITE_P (VORL_MATCH_RUN, EffectsMatchReference,
                          ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param); });

#ifdef VORL_MATCH_QUICK // fast on its own: built once, with the short run
// Settled settings are where cached coefficients take over from per-frame
// calls; with a held knob the chain must still track the reference.
TEST (EffectsMatchReference, HeldSettingsAfterSettling)
{
    vorl::Effects fast;
    vorl::reference::Effects reference;
    fast.prepare (48000.0);
    reference.prepare (48000.0);

    vorl::EffectSettings settings;
    settings.cutoff = 800.0f;
    settings.drive = 0.8f;
    settings.chorus = 1.0f;
    settings.phaser = 1.0f;
    settings.delay = 0.7f;
    settings.room = 1.0f;
    settings.filterMode = 2;
    settings.resonance = 0.9f;
    settings.roomTime = 6.0f;
    settings.roomTone = 0.9f;

    // Full-range noise on both channels keeps the chain excited throughout, so a wrong coefficient
    // has signal to act on. The fixed seed makes the run repeatable.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    double maxDifference = 0.0;

    for (int block = 0; block < 2000; ++block)
    {
        if (block == 1000)
            settings.roomTone = 0.1f; // one move after a long hold

        // Called for every block although the values change only at block 1000, after 256000
        // frames or about 5.3 s, which leaves time to settle before the move and again after it.
        fast.configure (settings, 97.0);
        reference.configure (settings, 97.0);

        for (int n = 0; n < 256; ++n)
        {
            std::array<float, 2> a{dist (rng), dist (rng)};
            // Duplicated before either call, since both chains process the frame in place.
            auto b = a;
            fast.process (a);
            reference.process (b);
            maxDifference =
                std::max ({maxDifference, std::abs ((double) a[0] - b[0]), std::abs ((double) a[1] - b[1])});
        }
    }

    EXPECT_LE (maxDifference, tolerance);
}

#endif

} // namespace
