// The optimised engine (with the optimised effect chain) against the
// straightforward one: a long randomized performance with captures at random
// tempi and lengths, releases, manual tighten sweeps, mode changes, crush,
// knob moves, mono blocks, resets, noise, transients and silence. The status
// must match exactly, the audio within 1e-6.

#include "engine/Engine.h"
#include "reference/MatchRun.h"
#include "reference/ReferenceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr double tolerance = 1.0e-6;

class Performance
{
  public:
    // Settings, input, block sizes and resets all draw from this one generator, so the order of
    // calls in renderBoth is part of what a seed reproduces.
    Performance (double sampleRate, unsigned seed) : sr (sampleRate), rng (seed) {}

    // The settings of the next block: capture held for a few seconds,
    // released for a few; other controls move now and then.
    vorl::Settings nextSettings (int blockSize)
    {
        // Time is counted in audio seconds, not blocks, so the random block sizes do not alter the
        // pace. A 256-frame block at 48 kHz takes off about 5.3 ms.
        secondsLeft -= (double) blockSize / sr;
        if (secondsLeft <= 0.0)
        {
            settings.capture = !settings.capture;
            secondsLeft = settings.capture ? 0.5 + 4.0 * uniform() : 0.2 + 3.0 * uniform();

            if (settings.capture)
            {
                // Drawn only as capture switches on, so each capture starts with a fresh tempo and
                // fresh lengths.
                settings.bpm = 30.0 + 270.0 * uniform();
                const double beats[] = {0.015625, 0.25, 1.0, 2.0, 4.0, 8.0};
                // Start and end are drawn independently, so the end may be shorter than, equal to
                // or longer than the start. The extremes are 1/64 beat at 300 BPM, about 3.1 ms,
                // and 8 beats at 30 BPM, which is 16 s.
                settings.startBeats = beats[pick (6)];
                settings.endBeats = beats[pick (6)];
                settings.sweepBeats = 0.25 + 16.0 * uniform();
            }
        }

        // a quick off-on that the running loop must survive
        if (settings.capture && chance (0.002))
            settings.capture = false;

        if (chance (0.02))
            settings.manualMode = !settings.manualMode;
        // Sweeps smoothly between 0 and 1, moving 0.05 to 0.25 radians per block, or roughly 42
        // blocks a cycle. The phase stands still outside manual mode, so the sweep resumes where
        // it stopped.
        if (settings.manualMode)
            settings.tighten = (float) (0.5 + 0.5 * std::sin (sweepPhase += 0.05 + 0.2 * uniform()));
        // Half of the moves choose exactly zero, a value the continuous draw would practically
        // never produce.
        if (chance (0.03))
            settings.crush = chance (0.5) ? 0.0f : (float) uniform();
        if (chance (0.03))
            settings.decay = (float) uniform();
        if (chance (0.02))
            settings.mix = (float) uniform();
        if (chance (0.02))
            settings.outputGain = (float) (2.0 * uniform());
        if (chance (0.02))
            settings.bpm = 30.0 + 270.0 * uniform(); // the chain follows, the loop keeps its lengths

        if (chance (0.05))
        {
            // All effect knobs jump together here and stay within ordinary ranges; odd and
            // non-finite values are left to the effects test.
            auto& fx = settings.effects;
            fx.cutoff = (float) (20.0 * std::pow (1000.0, uniform()));
            fx.drive = (float) uniform();
            fx.chorus = (float) uniform();
            fx.phaser = (float) uniform();
            fx.delay = (float) uniform();
            fx.room = (float) uniform();
            fx.filterMode = pick (3);
            fx.resonance = (float) uniform();
            fx.roomTime = (float) (0.3 + 5.7 * uniform());
            fx.roomTone = (float) uniform();
        }

        return settings;
    }

    void fillInput (float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The countdown carries over between calls, so segments cross block boundaries and
            // their length does not depend on block size. At 48 kHz they last 2400 to 31200
            // frames.
            if (--inputLeft <= 0)
            {
                inputKind = pick (4);
                inputLeft = (int) (sr * (0.05 + 0.6 * uniform()));
                level = (float) (0.05 + 0.95 * uniform());
            }

            phase += 2.0 * 3.141592653589793 * 180.0 / sr;
            float l = 0.0f, r = 0.0f;

            switch (inputKind)
            {
            case 0:
                l = level * (float) (2.0 * uniform() - 1.0);
                r = level * (float) (2.0 * uniform() - 1.0);
                break;
            case 1:
                l = r = level * (float) std::sin (phase);
                break;
            case 2:
                // About 96 clicks a second at 48 kHz, identical in both channels and separated by
                // silence, giving sharp onsets.
                if (chance (0.002))
                    l = r = chance (0.5) ? level : -level;
                break;
            default:
                break;
            }

            left[i] = l;
            right[i] = r;
        }
    }

    bool chance (double p) { return uniform() < p; }
    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }
    double uniform() { return std::uniform_real_distribution<double> (0.0, 1.0) (rng); }

  private:
    double sr;
    std::mt19937 rng;
    vorl::Settings settings;
    double secondsLeft = 1.0;
    double sweepPhase = 0.0;
    int inputKind = 0;
    int inputLeft = 0;
    float level = 0.5f;
    double phase = 0.0;
};

// Besides the error, this records how much looping took place, so that a run which barely looped
// cannot pass as a match.
struct Outcome
{
    double maxDifference = 0.0;
    // Counts blocks, not fields: a block adds one however many of the compared values differ.
    long long statusMismatches = 0;
    int captures = 0;
    double loudestLoop = 0.0;
};

// Drives both engines through the same performance and compares their status and audio after each
// block. Settings, resets and the mono choice must reach both alike, because a loop captured from
// differing history would differ from then on.
Outcome renderBoth (double sampleRate, double seconds, unsigned seed)
{
    auto fast = std::make_unique<vorl::Engine>();
    auto reference = std::make_unique<vorl::reference::Engine>();
    fast->prepare (sampleRate);
    reference->prepare (sampleRate);

    Performance performance (sampleRate, seed);
    Outcome outcome;
    // Must hold the largest block, which is 1024 frames; allocated once and reused.
    std::vector<float> inL (4096), inR (4096), fastL (4096), fastR (4096), refL (4096), refR (4096);

    for (double t = 0.0; t < seconds;)
    {
        // pick (1025) can return 0, so empty blocks occur too. They advance neither the time nor
        // the input, yet both engines are still called.
        const int blockSize = performance.chance (0.1) ? performance.pick (1025) : 256;
        const auto settings = performance.nextSettings (blockSize);
        const bool mono = performance.chance (0.05);
        const auto n = (std::size_t) blockSize;

        if (performance.chance (0.0005))
        {
            fast->reset();
            reference->reset();
        }

        performance.fillInput (inL.data(), inR.data(), blockSize);
        // Each engine works in place, so each needs its own copy of the input.
        std::copy_n (inL.begin(), n, fastL.begin());
        std::copy_n (inR.begin(), n, fastR.begin());
        std::copy_n (inL.begin(), n, refL.begin());
        std::copy_n (inR.begin(), n, refR.begin());

        // Read after any reset and before processing, so a capture is counted when a block begins
        // without a loop and ends with one. A loop that ends and restarts inside one block is not
        // counted.
        const bool wasLooping = reference->isLooping;
        // For mono, the same pointer is passed as both channels. The right buffers then keep their
        // equal input copies and add no difference, so the left channel alone decides the
        // comparison.
        fast->process (fastL.data(), mono ? fastL.data() : fastR.data(), blockSize, settings);
        reference->process (refL.data(), mono ? refL.data() : refR.data(), blockSize, settings);

        outcome.captures += (!wasLooping && reference->isLooping) ? 1 : 0;
        // These are integers and flags, so they are compared exactly: a loop one sample too long
        // is a mismatch, even if the audio happens to stay within tolerance.
        outcome.statusMismatches +=
            (fast->isLooping != reference->isLooping || fast->loopLength != reference->loopLength ||
             fast->startLength != reference->startLength ||
             fast->view().onsetOffset != reference->onsetOffset ||
             fast->view().playPosition != reference->playPosition)
                ? 1
                : 0;

        for (std::size_t i = 0; i < n; ++i)
        {
            outcome.maxDifference = std::max ({outcome.maxDifference, std::abs ((double) fastL[i] - refL[i]),
                                               std::abs ((double) fastR[i] - refR[i])});
            // Tests the state at the end of the block, so a block in which the loop stopped is
            // left out entirely.
            if (reference->isLooping)
                outcome.loudestLoop = std::max (outcome.loudestLoop, (double) std::abs (refL[i]));
        }

        t += (double) blockSize / sampleRate;
    }

    return outcome;
}

class EngineMatchReference : public ::testing::TestWithParam<double>
{
};

TEST_P (EngineMatchReference, RandomizedPerformance)
{
    const auto sampleRate = GetParam();
    // The offset gives this test different seeds from the effects test, for example 49000 instead
    // of 48000.
    const auto outcome = renderBoth (sampleRate, VORL_MATCH_SECONDS, 1000u + (unsigned) sampleRate);

    // the performance has to exercise what it claims to
    EXPECT_GE (outcome.captures, VORL_MATCH_SECONDS >= 60.0 ? 8 : 1);
    // A loop that plays back near silence would match trivially, so the reference must be audible
    // while looping.
    EXPECT_GT (outcome.loudestLoop, 0.1);

    EXPECT_EQ (outcome.statusMismatches, 0);
    EXPECT_LE (outcome.maxDifference, tolerance);

    char text[32];
    std::snprintf (text, sizeof (text), "%.3g", outcome.maxDifference);
    RecordProperty ("maxDifference", text);
}

// The cast to int keeps the dot out of the test name, where it is not allowed.
INSTANTIATE_TEST_SUITE_P (VORL_MATCH_RUN, EngineMatchReference, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param); });

} // namespace
