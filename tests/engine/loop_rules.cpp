/*
 * Pins down the plain functions that turn settings into tempo, beats, loop length and envelope
 * rate, mostly by calling them with values inside and beyond their ranges. The contraction law and
 * its inverse are checked against each other, so a change to one has to be matched in the other.
 * The two ends of the law are also checked through an engine, where the length becomes a whole
 * number of frames and a tiny rounding error could cost one.
 */
#include "EngineTestSupport.h"
#include "engine/LoopRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The loop length, in frames, that a manual-mode capture takes at `tighten`.
std::int32_t manualLoopLength (double sampleRate, double bpm, double startBeats, double endBeats,
                               float tighten)
{
    // Manual mode takes the tightened length at the capture itself, without a crossfade, so a
    // single frame is enough to read it.
    Engine engine;
    engine.prepare (sampleRate);
    Settings settings;
    settings.capture = true;
    settings.manualMode = true;
    settings.bpm = bpm;
    settings.startBeats = startBeats;
    settings.endBeats = endBeats;
    settings.tighten = tighten;
    processFrame (engine, 0.0f, 0.0f, settings);
    return engine.loopLength;
}
} // namespace

TEST (LoopRules, TempoOutsideItsLimitsIsHeldAtThemAndNonFiniteFallsBack)
{
    struct Case
    {
        double bpm;
        double expected;
    };
    // Being finite matters before the limits do: 1.0e300 is finite and is held at 300, while
    // either infinity falls back to 120, just as a NaN does.
    const Case cases[] = {{97.5, 97.5},      {30.0, 30.0},       {300.0, 300.0},  {29.99, 30.0},
                          {300.01, 300.0},   {-120.0, 30.0},     {0.0, 30.0},     {notANumber, 120.0},
                          {infinity, 120.0}, {-infinity, 120.0}, {1.0e300, 300.0}};
    for (const auto& c : cases)
        EXPECT_EQ (limitTempo (c.bpm), c.expected) << c.bpm;
}

TEST (LoopRules, ChoiceIndexIsTruncatedAndHeldToTheEightChoices)
{
    struct Case
    {
        double index;
        double beats;
    };
    // Unlike the tempo, an infinite index is held at the nearer end, and a NaN takes the first
    // choice. Truncation is toward zero, so 2.99 picks choice 2 and -0.99 picks choice 0. The
    // limits have to apply before any conversion to an integer, which is undefined for a NaN or an
    // infinity.
    const Case cases[] = {
        {0.0, 4.0},       {1.0, 2.0},        {2.0, 1.0},          {6.0, 0.0625},    {7.0, 0.03125},
        {2.99, 1.0},      {-0.99, 4.0},      {-5.0, 4.0},         {7.5, 0.03125},   {8.0, 0.03125},
        {1.0e9, 0.03125}, {notANumber, 4.0}, {infinity, 0.03125}, {-infinity, 4.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (beatsForLoopChoice (c.index), c.beats) << c.index;

    // Every choice halves the one before it.
    for (int index = 1; index < loopChoiceCount; ++index)
        EXPECT_EQ (beatsForLoopChoice (index), beatsForLoopChoice (index - 1) / 2.0) << index;
}

TEST (LoopRules, ContractionRunsFromTheInitialToTheMinimumLengthAtAConstantRatio)
{
    const double lengths[][2] = {{24000.0, 1500.0}, {500.0, 31.25}, {4725.0, 2362.0}, {384000.0, 150.0}};
    for (const auto& [initial, minimum] : lengths)
    {
        SCOPED_TRACE (initial);
        EXPECT_EQ (contractedLength (initial, minimum, 0.0), initial);
        EXPECT_NEAR (contractedLength (initial, minimum, 1.0), minimum, minimum * 1.0e-15);

        // Equal steps of the fraction shorten the loop by equal ratios.
        const double ratio = contractedLength (initial, minimum, 0.1) / initial;
        // From 24,000 to 1,500 each tenth multiplies the length by 16 to the power -0.1, about
        // 0.758. Mapping each result back to its fraction checks the inverse on the same points.
        for (int step = 1; step <= 10; ++step)
        {
            const double before = contractedLength (initial, minimum, (step - 1) / 10.0);
            const double after = contractedLength (initial, minimum, step / 10.0);
            EXPECT_NEAR (after / before, ratio, 1.0e-12) << step;
            EXPECT_NEAR (contractionFraction (initial, minimum, after), step / 10.0, 1.0e-12) << step;
        }
        EXPECT_NEAR (contractedLength (initial, minimum, 0.5), std::sqrt (initial * minimum),
                     initial * 1.0e-15);
    }
}

TEST (LoopRules, MinimumAboveTheInitialLengthNeverContracts)
{
    for (const double fraction : {0.0, 0.3, 1.0})
        EXPECT_EQ (contractedLength (1500.0, 24000.0, fraction), 1500.0) << fraction;
    EXPECT_EQ (contractionFraction (1500.0, 24000.0, 1500.0), 0.0);
    // Equal lengths leave no range to divide by: a ratio of logarithms would be zero over zero, so
    // the expected fraction is a plain 0.
    EXPECT_EQ (contractionFraction (1500.0, 1500.0, 1500.0), 0.0);
}

TEST (LoopRules, ContractionFractionIsHeldWithinItsEnds)
{
    // A length of 30,000 is above the initial one and would give a negative fraction; 1,000 is
    // below the minimum and would give more than one.
    EXPECT_EQ (contractionFraction (24000.0, 1500.0, 30000.0), 0.0);
    EXPECT_EQ (contractionFraction (24000.0, 1500.0, 1000.0), 1.0);
}

TEST (LoopRules, EngineLengthsAtTheEndsOfTightenAreExactlyTheInitialAndMinimum)
{
    // Lengths whose ratio is not exact in binary, where a law that lands an
    // ulp short of the minimum truncates to a frame below it.
    struct Case
    {
        double sampleRate, bpm, startBeats, endBeats;
    };
    const Case cases[] = {{44100.0, 140.0, 1.0, 0.0625}, {44100.0, 97.0, 4.0, 0.03125},
                          {48000.0, 173.0, 2.0, 0.125},  {96000.0, 61.0, 0.5, 0.0625},
                          {8000.0, 299.0, 4.0, 0.03125}, {22050.0, 33.0, 1.0, 0.25}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        // The first case has 18,900 frames to the beat and a minimum of 1,181.25, truncated to
        // 1,181. A law that gave 1,180.9999 there would come out as 1,180.
        const auto beatFrames = c.sampleRate * 60.0 / c.bpm;
        const auto initial = static_cast<std::int32_t> (beatFrames * c.startBeats);
        const auto minimum = static_cast<std::int32_t> (beatFrames * c.endBeats);
        EXPECT_EQ (manualLoopLength (c.sampleRate, c.bpm, c.startBeats, c.endBeats, 0.0f), initial);
        EXPECT_EQ (manualLoopLength (c.sampleRate, c.bpm, c.startBeats, c.endBeats, 1.0f), minimum);
    }
}

TEST (LoopRules, EnvelopeRateIsZeroAtFullDecayAndFallsWithTheDecay)
{
    EXPECT_EQ (envelopeRate (1.0), 0.0);
    EXPECT_EQ (envelopeRate (1.0f), 0.0f);
    EXPECT_NEAR (envelopeRate (0.0), 400.0, 1.0e-12);

    // Starting from infinity lets the first comparison hold without a special case for a decay of
    // zero.
    double previous = std::numeric_limits<double>::infinity();
    for (int step = 0; step <= 100; ++step)
    {
        const double decay = step / 100.0;
        // The float form is compared with a relative margin plus a small absolute one, which takes
        // over near full decay, where the rate approaches zero and a relative margin would vanish.
        const double rate = envelopeRate (decay);
        EXPECT_LT (rate, previous) << decay;
        // The engine's float form and the editor's double form tell the same envelope.
        EXPECT_NEAR (envelopeRate (static_cast<float> (decay)), rate, 1.0e-5 * rate + 1.0e-6) << decay;
        previous = rate;
    }
}
