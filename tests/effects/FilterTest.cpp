// The state-variable filter: responses, slopes, resonance, the opening at the top of the range and mode
// changes.

#include "EffectsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{

using vorl::Effects;
using vorl::EffectSettings;
using namespace vorl::test;

// The three responses are measured with sines and compared with the magnitude
// of the analog two-pole prototype after the bilinear transform, prewarped at
// the cutoff.
double expectedGain (int mode, double hz, double cutoffHz, double q, double sampleRate)
{
    // Both tangents carry the bilinear prewarp, so w is exactly 1 at the cutoff. The denominator
    // is then 1 / q, which gives a gain of q for modes 0 and 1, and 1 for mode 2.
    const auto w = std::tan (M_PI * hz / sampleRate) / std::tan (M_PI * cutoffHz / sampleRate);
    const auto denominator = std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w / q) * (w / q));
    // Indexed by filter mode: low-pass, high-pass, band-pass. Nothing checks the index, so mode
    // must be 0, 1 or 2.
    const double numerator[] = {1.0, w * w, w / q};
    return numerator[mode] / denominator;
}

// Builds a new chain for each call, so no filter state carries over from one measurement to the
// next. The result is a linear gain; callers convert it to decibels where they need to.
double measureGain (int mode, float cutoffHz, float resonance, double hz, double sampleRate = 48000.0)
{
    Effects fx;
    EffectSettings s;
    s.cutoff = cutoffHz;
    s.resonance = resonance;
    s.filterMode = mode;
    prepareAndConfigure (fx, sampleRate, s);
    settle (fx);

    // The first 0.2 s is left out of the fit, because the filter rings when the sine starts and
    // that would bias the amplitude.
    const auto settleFrames = (std::size_t) (0.2 * sampleRate);
    const auto measureFrames = (std::size_t) (0.1 * sampleRate);
    // Small enough that the highest resonance, with a gain of 8 at the cutoff, still peaks near
    // 0.8.
    const double amplitude = 0.1;
    const auto out = runBoth (fx, sine (hz, sampleRate, settleFrames + measureFrames, amplitude));
    return amplitudeAt (out, settleFrames, out.size(), hz, sampleRate) / amplitude;
}

TEST (Filter, ResponsesMatchTheTwoPolePrototype)
{
    struct Case
    {
        int mode;
        float cutoff, resonance;
        double hz;
    };
    const Case cases[] = {
        {0, 1000.0f, 0.0f, 250.0},  {0, 1000.0f, 0.0f, 1000.0},  {0, 1000.0f, 0.0f, 2000.0},
        {0, 1000.0f, 0.0f, 4000.0}, {0, 1000.0f, 0.0f, 10000.0}, {0, 200.0f, 0.5f, 3000.0},
        {1, 1000.0f, 0.0f, 125.0},  {1, 1000.0f, 0.0f, 250.0},   {1, 1000.0f, 0.0f, 1000.0},
        {1, 1000.0f, 0.0f, 8000.0}, {1, 5000.0f, 0.5f, 700.0},   {2, 1000.0f, 0.5f, 1000.0},
        {2, 1000.0f, 0.5f, 250.0},  {2, 1000.0f, 0.5f, 4000.0},  {2, 3000.0f, 1.0f, 3300.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", cutoff " << c.cutoff << ", resonance "
                                         << c.resonance << ", " << c.hz << " Hz");
        // Q rises with the square of the resonance, from 0.7071 to 8. Resonance 0.5 gives 0.7071 +
        // 7.2929 * 0.25 = 2.5303.
        const auto q = 1.0 / std::sqrt (2.0) + (8.0 - 1.0 / std::sqrt (2.0)) * c.resonance * c.resonance;
        const auto expected = toDecibels (expectedGain (c.mode, c.hz, c.cutoff, q, 48000.0));
        // Comparing decibels makes the tolerance relative: 0.05 dB is about 0.6 % of the gain, in
        // the passband and deep in the stopband alike.
        EXPECT_NEAR (toDecibels (measureGain (c.mode, c.cutoff, c.resonance, c.hz)), expected, 0.05);
    }
}

TEST (Filter, SlopesAreTwelveDecibelsPerOctave)
{
    // Low-pass one and two octaves above 1 kHz, high-pass below.
    const auto lp2k = toDecibels (measureGain (0, 1000.0f, 0.0f, 2000.0));
    const auto lp4k = toDecibels (measureGain (0, 1000.0f, 0.0f, 4000.0));
    EXPECT_NEAR (lp2k - lp4k, 12.0, 1.0);
    // A decade above the cutoff the analog slope alone gives -40 dB; the bilinear transform
    // squeezes the top of the range and takes it to about -42.7 dB.
    EXPECT_LT (toDecibels (measureGain (0, 1000.0f, 0.0f, 10000.0)), -38.0);

    const auto hp250 = toDecibels (measureGain (1, 1000.0f, 0.0f, 250.0));
    const auto hp125 = toDecibels (measureGain (1, 1000.0f, 0.0f, 125.0));
    EXPECT_NEAR (hp250 - hp125, 12.0, 0.5);

    // Band-pass: unit gain at the cutoff, 6 dB per octave on each side far away
    const auto bpPeak = toDecibels (measureGain (2, 1000.0f, 0.0f, 1000.0));
    EXPECT_NEAR (bpPeak, 0.0, 0.05);
    const auto bp60 = toDecibels (measureGain (2, 1000.0f, 0.0f, 60.0));
    // Both points lie more than four octaves below the cutoff, where the curve has become
    // straight; nearer the peak an octave changes the gain by less than 6 dB.
    const auto bp30 = toDecibels (measureGain (2, 1000.0f, 0.0f, 30.0));
    EXPECT_NEAR (bp60 - bp30, 6.0, 0.3);
}

TEST (Filter, ResonanceSetsTheGainAtTheCutoff)
{
    // At the cutoff the low-pass and high-pass gains equal Q.
    const std::pair<float, double> cases[] = {{0.0f, 0.7071}, {0.5f, 2.5303}, {1.0f, 8.0}};

    for (const auto& [resonance, q] : cases)
    {
        SCOPED_TRACE (resonance);
        // The tolerance scales with q, so each case is held to 0.2 %: 0.016 at q = 8.
        EXPECT_NEAR (measureGain (0, 1000.0f, resonance, 1000.0), q, q * 2e-3);
        EXPECT_NEAR (measureGain (1, 1000.0f, resonance, 1000.0), q, q * 2e-3);
    }
}

// The low-pass output u + a (low - u) is checked against the high-pass and
// band-pass outputs of the same filter: low = u - high - k band.
TEST (Filter, LowPassOpensLinearlyAbove19500Hertz)
{
    struct Case
    {
        double sampleRate;
        float cutoff;
        double opening;
    };
    // The opening is (20000 - cutoff) / 500, held at 1 from 19500 Hz down: 19875 Hz gives 125 /
    // 500 = 0.25. At 44100 Hz the 19750 Hz case stays below that rate's 19845 Hz limit.
    const Case cases[] = {
        {48000.0, 20000.0f, 0.0}, {48000.0, 19875.0f, 0.25}, {48000.0, 19750.0f, 0.5},
        {44100.0, 19750.0f, 0.5}, {48000.0, 19500.0f, 1.0},  {48000.0, 12000.0f, 1.0},
        {44100.0, 300.0f, 1.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, cutoff " << c.cutoff);
        // One instance per mode, with equal settings otherwise and the same noise, so the three
        // outputs can be combined sample by sample as if one filter had produced them.
        std::array<Effects, 3> fx;
        for (int mode = 0; mode < 3; ++mode)
        {
            EffectSettings s;
            s.cutoff = c.cutoff;
            s.filterMode = mode;
            prepareAndConfigure (fx[(std::size_t) mode], c.sampleRate, s);
            settle (fx[(std::size_t) mode]);
        }

        const auto input = noise (4000, 5);
        const auto low = runBoth (fx[0], input);
        const auto high = runBoth (fx[1], input);
        const auto band = runBoth (fx[2], input);
        double worst = 0.0;

        for (std::size_t n = 0; n < input.size(); ++n)
        {
            // The band-pass output has unit gain at the cutoff, so it already contains the factor
            // k. With opening 0 the expected output is the input itself.
            const auto expected = input[n] - c.opening * ((double) high[n] + (double) band[n]);
            worst = std::max (worst, std::abs (low[n] - expected));
        }
        EXPECT_LT (worst, 2e-6);
    }
}

TEST (Filter, HighPassIsNotOpenedAtTheTopOfTheRange)
{
    // At 44100 Hz the filter stops at 0.45 * 44100 = 19845 Hz.
    Effects top, limit;
    EffectSettings s;
    s.filterMode = 1;
    s.cutoff = 20000.0f;
    prepareAndConfigure (top, 44100.0, s);
    s.cutoff = 19845.0f;
    prepareAndConfigure (limit, 44100.0, s);
    settle (top);
    settle (limit);

    const auto input = noise (8000, 9);
    const auto a = runBoth (top, input);
    const auto b = runBoth (limit, input);
    // Exact equality is intended: both cutoffs must end up as the same filter, so even a rounding
    // difference counts as a failure.
    EXPECT_EQ (a, b);

    double inputEnergy = 0, outputEnergy = 0;
    for (std::size_t n = 0; n < input.size(); ++n)
    {
        inputEnergy += input[n] * input[n];
        outputEnergy += a[n] * a[n];
    }
    // An opened filter would let the noise through at nearly full energy. A high-pass this close
    // to half the sample rate keeps only a narrow top band.
    EXPECT_LT (outputEnergy, 0.25 * inputEnergy);
}

TEST (Filter, ModeChangeCrossfadesWithoutAJump)
{
    // A 200 Hz sine through a 1 kHz filter: the low-pass passes it, the
    // high-pass takes it down by 28 dB. Switching mode must glide.
    const double sr = 48000.0;
    Effects fx;
    EffectSettings s;
    s.cutoff = 1000.0f;
    prepareAndConfigure (fx, sr, s);
    settle (fx);

    const auto input = sine (200.0, sr, 12000, 0.9);
    const std::size_t switchAt = 4800;
    std::vector<float> out (input.size());
    float largestStepBefore = 0.0f, largestStepAfter = 0.0f;

    for (std::size_t n = 0; n < input.size(); ++n)
    {
        if (n == switchAt)
        {
            s.filterMode = 1;
            // Configured before this frame is processed, so the fade starts with frame switchAt.
            // Calling settle here would jump the gains to their targets and leave no fade to test.
            fx.configure (s, 120.0);
        }

        std::array<float, 2> frame{input[n], input[n]};
        fx.process (frame);
        out[n] = frame[0];

        // Skips the first 50 ms, so the filter's start-up does not raise the step size that the
        // fade is judged against.
        if (n > 2400)
        {
            auto& largest = n < switchAt ? largestStepBefore : largestStepAfter;
            largest = std::max (largest, std::abs (out[n] - out[n - 1]));
        }

        // Frame switchAt + 479 is the 480th since the change, 10 ms at 48 kHz. The gain has
        // covered 1 - 1/e = 0.632 of its way, so the time constant is 10 ms.
        if (n == switchAt + 479) // 10 ms after the change
        {
            EXPECT_NEAR (fx.view().modeGain[1], 1.0 - std::exp (-1.0), 0.01);
        }
        // 2208 frames are 4.6 time constants, and 1 - exp (-4.6) is 0.99.
        if (n == switchAt + 2207) // 46 ms after
        {
            EXPECT_NEAR (fx.view().modeGain[1], 0.99, 0.002);
        }
    }

    EXPECT_LE (largestStepAfter, largestStepBefore * 1.05f);
    // ...and it does reach the high-pass response.
    const auto before = amplitudeAt (out, 2400, switchAt, 200.0, sr);
    // Starts 100 ms after the switch, ten time constants, when what remains of the low-pass is far
    // below the high-pass level. The low-pass gain at 200 Hz is almost 1, so the ratio can be
    // compared with the high-pass gain alone.
    const auto after = amplitudeAt (out, 9600, out.size(), 200.0, sr);
    EXPECT_NEAR (toDecibels (after / before),
                 toDecibels (expectedGain (1, 200.0, 1000.0, std::sqrt (0.5), sr)), 0.3);
}

//==============================================================================
TEST (Filter, FilterModeSelectsOneResponse)
{
    // Modes outside 0 to 2 go to the nearest end: -1 selects the low-pass and 7 the band-pass.
    const std::pair<int, std::array<float, 3>> cases[] = {
        {-1, {1.0f, 0.0f, 0.0f}}, {0, {1.0f, 0.0f, 0.0f}}, {1, {0.0f, 1.0f, 0.0f}},
        {2, {0.0f, 0.0f, 1.0f}},  {7, {0.0f, 0.0f, 1.0f}},
    };

    for (const auto& [mode, expected] : cases)
    {
        SCOPED_TRACE (mode);
        Effects fx;
        auto s = neutralSettings();
        s.filterMode = mode;
        prepareAndConfigure (fx, 48000.0, s);
        EXPECT_EQ (fx.view().modeTarget, expected);
        // Without settle or any processed frame, only the target has moved. The gains start at the
        // low-pass whatever the mode, and glide from there.
        EXPECT_EQ (fx.view().modeGain, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    }
}

} // namespace
