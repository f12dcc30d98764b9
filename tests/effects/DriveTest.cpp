// Drive: the scaled tanh curve and its blend with the dry signal.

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

TEST (Drive, MapsSamplesThroughTheScaledTanhCurve)
{
    struct Case
    {
        float drive, in, out;
        bool exact;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 0.99975f, false}, {1.0f, 1.0f, 1.0f, false},    {1.0f, -0.25f, -0.97803f, false},
        {0.5f, 0.5f, 0.74335f, false}, {0.00001f, 0.5f, 0.5f, true}, {0.0f, -0.3f, -0.3f, true},
        {0.2f, -1.0f, -1.0f, false},   {1.0f, -1.0f, -1.0f, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive << ", in " << c.in);
        Effects fx;
        EffectSettings s;
        s.drive = c.drive;
        prepareAndConfigure (fx, 48000.0, s);
        settle (fx);

        std::array<float, 2> frame{c.in, c.in};
        fx.process (frame);
        if (c.exact)
        {
            EXPECT_EQ (frame[0], c.in);
        }
        else
        {
            EXPECT_NEAR (frame[0], c.out, 6e-6);
        }
        EXPECT_EQ (frame[0], frame[1]);
    }

    // Just above the threshold the curve is applied.
    Effects fx;
    EffectSettings s;
    s.drive = 0.001f;
    prepareAndConfigure (fx, 48000.0, s);
    settle (fx);
    std::array<float, 2> frame{0.5f, 0.5f};
    fx.process (frame);
    EXPECT_GT (frame[0], 0.5f);
}

//==============================================================================
// Clean mode, measured against Classic on the same input.

using vorl::DriveMode;

constexpr int blockFrames = 256;

// The chain with only the drive on, fed in blocks with a configure before
// each, as the engine does; drive(t) gives the amount for a block starting at
// t seconds. Returns the left channel (both carry the same input).
template <typename DriveAt>
std::vector<float> runDrive (const std::vector<float>& input, double sampleRate, DriveMode mode,
                             DriveAt driveAt)
{
    Effects fx;
    EffectSettings s;
    s.driveMode = mode;
    s.drive = driveAt (0.0);
    prepareAndConfigure (fx, sampleRate, s);
    settle (fx);

    std::vector<float> left (input), right (input);
    for (std::size_t start = 0; start < input.size(); start += blockFrames)
    {
        s.drive = driveAt ((double) start / sampleRate);
        fx.configure (s, 120.0);
        const auto n = (int) std::min<std::size_t> (blockFrames, input.size() - start);
        fx.process (left.data() + start, right.data() + start, n);
    }
    return left;
}

std::vector<float> runDrive (const std::vector<float>& input, double sampleRate, DriveMode mode, float drive)
{
    return runDrive (input, sampleRate, mode, [drive] (double) { return drive; });
}

// Magnitudes of bins 0 .. period / 2 of a signal that repeats every `period`
// samples from `begin` on: the periods are averaged, then one exact DFT.
// Everything a periodic input makes through the stage lies on these bins.
std::vector<double> periodSpectrum (const std::vector<float>& signal, std::size_t begin, int period)
{
    const auto periods = (signal.size() - begin) / (std::size_t) period;
    std::vector<double> folded ((std::size_t) period, 0.0);
    for (std::size_t n = 0; n < periods * (std::size_t) period; ++n)
        folded[n % (std::size_t) period] += signal[begin + n] / (double) periods;

    std::vector<double> magnitude ((std::size_t) period / 2 + 1);
    for (std::size_t j = 0; j < magnitude.size(); ++j)
    {
        double re = 0.0, im = 0.0;
        for (std::size_t n = 0; n < folded.size(); ++n)
        {
            const auto phase = twoPi * (double) (j * n % (std::size_t) period) / period;
            re += folded[n] * std::cos (phase);
            im -= folded[n] * std::sin (phase);
        }
        magnitude[j] = std::hypot (re, im) * 2.0 / period;
    }
    return magnitude;
}

struct SineLines
{
    double fundamental;
    double strongestAliasDbc;
    std::vector<double> harmonicsDbc; // 2nd, 3rd, ... below half the rate
};

// A sine of `hz` that repeats every `period` samples: its harmonics sit on
// every (hz * period / rate)-th bin; every other bin but DC is an alias.
SineLines sineLines (const std::vector<float>& output, std::size_t begin, int period, double hz,
                     double sampleRate)
{
    const auto spectrum = periodSpectrum (output, begin, period);
    const auto step = (std::size_t) std::lround (hz * period / sampleRate);
    SineLines lines{spectrum[step], -400.0, {}};
    for (std::size_t j = 1; j < spectrum.size(); ++j)
    {
        const auto dbc = toDecibels (std::max (spectrum[j], 1e-20) / lines.fundamental);
        if (j % step != 0)
            lines.strongestAliasDbc = std::max (lines.strongestAliasDbc, dbc);
        else if (j > step && (double) j < period / 2.0)
            lines.harmonicsDbc.push_back (dbc);
    }
    return lines;
}

// Half a second lets the smoothers, the mode's fade and the level follower
// settle before the measured stretch.
constexpr double settleSeconds = 0.5;

TEST (DriveClean, FoldsBackFortyDecibelsLessThanClassicWithTheSameHarmonics)
{
    constexpr double lowHz = 2.0 * 48000.0 / 97.0;
    struct Case
    {
        double sampleRate, hz;
        int period;
        float drive;
    };
    const Case cases[] = {
        {48000.0, 10000.0, 24, 0.5f},
        {48000.0, 10000.0, 24, 1.0f},
        {48000.0, 7000.0, 48, 0.5f},
        {48000.0, 7000.0, 48, 1.0f},
        {44100.0, 15000.0, 441, 0.5f},
        {44100.0, 15000.0, 441, 1.0f},
        // two cycles in 97 samples: the folded lines fall between the harmonics
        {48000.0, lowHz, 97, 0.2f},
        {48000.0, lowHz, 97, 0.5f},
        {48000.0, lowHz, 97, 1.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz at " << c.sampleRate << ", drive " << c.drive);
        const auto begin = (std::size_t) (settleSeconds * c.sampleRate);
        const auto input = sine (c.hz, c.sampleRate, begin + (std::size_t) c.sampleRate, 0.5);

        const auto classic = sineLines (runDrive (input, c.sampleRate, DriveMode::classic, c.drive), begin,
                                        c.period, c.hz, c.sampleRate);
        const auto clean = sineLines (runDrive (input, c.sampleRate, DriveMode::clean, c.drive), begin,
                                      c.period, c.hz, c.sampleRate);

        if (c.hz > 5000.0)
        {
            EXPECT_GT (classic.strongestAliasDbc, -30.0); // the fault is there to remove
            EXPECT_LE (clean.strongestAliasDbc, classic.strongestAliasDbc - 40.0);
        }

        ASSERT_EQ (clean.harmonicsDbc.size(), classic.harmonicsDbc.size());
        for (std::size_t h = 0; h < classic.harmonicsDbc.size(); ++h)
        {
            if (classic.harmonicsDbc[h] > -80.0)
            {
                EXPECT_NEAR (clean.harmonicsDbc[h], classic.harmonicsDbc[h], 1.0) << "harmonic " << h + 2;
            }
        }
    }
}

// A drum-like bar at 120 BPM (kick, hats, snare), 1 s long, peaking at -6 dBFS.
std::vector<float> drumBar (double sampleRate)
{
    const auto frames = (std::size_t) sampleRate;
    const auto hiss = noise (frames, 7);
    std::vector<float> bar (frames, 0.0f);
    const auto add = [&] (double at, double decaySeconds, auto voice)
    {
        const auto first = (std::size_t) (at * sampleRate);
        for (std::size_t n = first; n < frames; ++n)
        {
            const auto t = (double) (n - first) / sampleRate;
            bar[n] += (float) (std::exp (-t / decaySeconds) * voice (t, n));
        }
    };
    const auto kick = [] (double t, std::size_t)
    { return 0.9 * std::sin (twoPi * (50.0 * t + 80.0 * 0.03 * (1.0 - std::exp (-t / 0.03)))); };
    const auto snare = [&] (double t, std::size_t n)
    { return 0.35 * hiss[n] + 0.3 * std::sin (twoPi * 190.0 * t); };
    const auto hat = [&] (double, std::size_t n) { return 0.2 * (hiss[n] - hiss[n - 1]); };

    add (0.0, 0.15, kick);
    add (0.5, 0.08, snare);
    for (double at = 0.25; at < 1.0; at += 0.5)
        add (at, 0.02, hat);

    const auto peak = std::abs (*std::max_element (
        bar.begin(), bar.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    for (auto& x : bar)
        x *= 0.5f / peak;
    return bar;
}

double rmsOf (const std::vector<float>& signal, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (auto n = begin; n < end; ++n)
        sum += (double) signal[n] * signal[n];
    return std::sqrt (sum / (double) (end - begin));
}

TEST (DriveClean, KeepsTheLevelOfADrumLoopWhileTheDriveSweeps)
{
    constexpr double sampleRate = 48000.0;
    const auto bar = drumBar (sampleRate);
    std::vector<float> input;
    for (int b = 0; b < 12; ++b)
        input.insert (input.end(), bar.begin(), bar.end());

    // drive 0 for two bars, up to 1 over eight, then held
    const auto sweep = [] (double t) { return (float) std::clamp ((t - 2.0) / 8.0, 0.0, 1.0); };
    const auto barRmsChange = [&] (DriveMode mode)
    {
        const auto output = runDrive (input, sampleRate, mode, sweep);
        const auto reference = rmsOf (output, bar.size(), 2 * bar.size()); // the second bar, at drive 0
        double worst = 0.0;
        for (std::size_t b = 1; b < 12; ++b)
        {
            const auto change = toDecibels (rmsOf (output, b * bar.size(), (b + 1) * bar.size()) / reference);
            worst = std::abs (change) > std::abs (worst) ? change : worst;
        }
        return worst;
    };

    EXPECT_GT (barRmsChange (DriveMode::classic), 6.0); // the knob is mostly a volume change
    EXPECT_LE (std::abs (barRmsChange (DriveMode::clean)), 1.5);
}

TEST (DriveClean, LeavesNoDcOnLopsidedBassAndVoice)
{
    constexpr double sampleRate = 48000.0;
    struct Case
    {
        const char* name;
        double hz;
        std::vector<double> amplitudes, phases; // per harmonic
    };
    const Case cases[] = {
        {"bass", 60.0, {1.0, 0.6, 0.3}, {0.0, 0.9, 0.3}},
        {"voice", 200.0, {1.0, 0.8, 0.6, 0.4, 0.3, 0.2}, {0.0, 1.9, 0.4, 2.8, 1.1, 0.6}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto period = (std::size_t) (sampleRate / c.hz);
        std::vector<float> input (4 * (std::size_t) sampleRate);
        for (std::size_t n = 0; n < input.size(); ++n)
            for (std::size_t h = 0; h < c.amplitudes.size(); ++h)
                input[n] += (float) (c.amplitudes[h] *
                                     std::sin (twoPi * c.hz * (double) (h + 1) * (double) n / sampleRate +
                                               c.phases[h]));
        const auto peak = *std::max_element (input.begin(), input.end());
        for (auto& x : input)
            x *= 0.5f / peak;

        // the mean over whole periods of the last second
        const auto dcOf = [&] (const std::vector<float>& y)
        {
            const auto count = (input.size() / 4) / period * period;
            double sum = 0.0;
            for (auto n = y.size() - count; n < y.size(); ++n)
                sum += y[n];
            return std::abs (sum / (double) count);
        };

        EXPECT_LT (toDecibels (dcOf (input)), -120.0);
        EXPECT_GT (toDecibels (dcOf (runDrive (input, sampleRate, DriveMode::classic, 1.0f))), -60.0);
        for (const auto drive : {0.3f, 1.0f})
            EXPECT_LT (toDecibels (dcOf (runDrive (input, sampleRate, DriveMode::clean, drive))), -90.0)
                << "drive " << drive;
    }
}

// Output of a 440 Hz sine at drive 0.7 whose mode changes at the given
// seconds, in blocks of framesPerBlock (1: frame by frame).
std::vector<float> switchingModes (const std::vector<std::pair<double, DriveMode>>& changes,
                                   std::size_t frames, int framesPerBlock)
{
    constexpr double sampleRate = 48000.0;
    const auto input = sine (440.0, sampleRate, frames, 0.5);
    Effects fx;
    EffectSettings s;
    s.drive = 0.7f;
    prepareAndConfigure (fx, sampleRate, s);
    settle (fx);

    std::vector<float> left (input), right (input);
    for (std::size_t start = 0; start < frames; start += (std::size_t) framesPerBlock)
    {
        for (const auto& [at, mode] : changes)
            if ((double) start / sampleRate >= at)
                s.driveMode = mode;
        fx.configure (s, 120.0);
        const auto n = (int) std::min<std::size_t> ((std::size_t) framesPerBlock, frames - start);
        fx.process (left.data() + start, right.data() + start, n);
    }
    return left;
}

double largestSecondDifference (const std::vector<float>& y, std::size_t begin, std::size_t end)
{
    double largest = 0.0;
    for (auto n = std::max<std::size_t> (begin, 2); n < end; ++n)
        largest = std::max (largest, std::abs ((double) y[n] - 2.0 * y[n - 1] + y[n - 2]));
    return largest;
}

TEST (DriveClean, ChangingModeWhilePlayingDoesNotClick)
{
    constexpr std::size_t second = 48000;
    const auto output =
        switchingModes ({{0.5, DriveMode::clean}, {1.0, DriveMode::classic}}, 3 * second / 2, blockFrames);

    // the signal's own curvature in each mode, away from the changes
    const auto own = std::max (largestSecondDifference (output, second / 4, second / 2 - 1000),
                               largestSecondDifference (output, 3 * second / 4, second - 1000));
    ASSERT_GT (own, 0.01);

    for (const auto at : {second / 2, second})
    {
        SCOPED_TRACE (testing::Message() << "change at frame " << at);
        EXPECT_LE (largestSecondDifference (output, at - 1000, at + second / 10), 1.1 * own);
        for (auto n = at - 1000; n < at + second / 10; ++n)
            ASSERT_TRUE (std::isfinite (output[n]));
    }
}

// The level follower and the fade keep their own count of frames, so the
// split into blocks changes nothing.
TEST (DriveClean, FrameByFrameComputesWhatBlocksDo)
{
    // at block starts, where both splits take the change at the same frame
    const auto at = [] (int block) { return block * 256 / 48000.0; };
    const std::vector<std::pair<double, DriveMode>> changes{
        {at (18), DriveMode::clean}, {at (56), DriveMode::classic}, {at (60), DriveMode::clean}};
    const auto blocks = switchingModes (changes, 24000, 256);
    const auto frames = switchingModes (changes, 24000, 1);

    for (std::size_t n = 0; n < blocks.size(); ++n)
        ASSERT_EQ (blocks[n], frames[n]) << "frame " << n;
}

// At drive 0 Clean only has its filters: flat across the audio band, and a
// delay of a few samples (frequency-dependent, as the filters are recursive)
// that a fixed latency could not make up for.
TEST (DriveClean, AtNoDriveIsFlatWithAFewSamplesOfDelay)
{
    constexpr double sampleRate = 48000.0;
    const auto begin = (std::size_t) (settleSeconds * sampleRate);
    for (const auto hz : {40.0, 1000.0, 5000.0, 12000.0, 19000.0})
    {
        SCOPED_TRACE (testing::Message() << hz << " Hz");
        const auto input = sine (hz, sampleRate, begin + 9600, 0.5);
        const auto output = runDrive (input, sampleRate, DriveMode::clean, 0.0f);
        EXPECT_NEAR (toDecibels (amplitudeAt (output, begin, output.size(), hz, sampleRate) / 0.5), 0.0, 0.1);

        // (in the bass the DC blocker's phase lead takes some of it back)
        if (hz >= 1000.0 && hz <= 5000.0)
        {
            // the delay that lines a delayed copy of the input up with the output best
            double best = 0.0, bestDelay = 0.0;
            for (double delay = 0.0; delay < 8.0; delay += 0.01)
            {
                double match = 0.0;
                for (auto n = begin; n < output.size(); ++n)
                    match += output[n] * std::sin (twoPi * hz * ((double) n - delay) / sampleRate);
                if (match > best)
                {
                    best = match;
                    bestDelay = delay;
                }
            }
            EXPECT_GT (bestDelay, 3.0);
            EXPECT_LT (bestDelay, 4.0);
        }
    }
}

} // namespace
