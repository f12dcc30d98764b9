#pragma once

#include "effects/Effects.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace vorl::test
{

constexpr double twoPi = 6.283185307179586;

// Settings with every effect amount at 0, low-pass, cutoff 20000 Hz.
inline EffectSettings neutralSettings()
{
    return EffectSettings{};
}

inline void prepareAndConfigure (Effects& fx, double sampleRate, const EffectSettings& settings,
                                 double bpm = 120.0)
{
    fx.prepare (sampleRate);
    fx.configure (settings, bpm);
}

// Jumps every smoother to its target, so that a test sees the settled chain
// from the first frame on.
inline void settle (Effects& fx)
{
    fx.settleForTest();
}

// Runs a mono signal through both channels and returns the chosen channel.
inline std::vector<float> runBoth (Effects& fx, const std::vector<float>& input, std::size_t channel = 0)
{
    std::vector<float> output (input.size());

    for (std::size_t n = 0; n < input.size(); ++n)
    {
        std::array<float, 2> frame{input[n], input[n]};
        fx.process (frame);
        output[n] = frame[channel];
    }

    return output;
}

inline std::vector<float> sine (double hz, double sampleRate, std::size_t frames, double amplitude = 0.5)
{
    std::vector<float> out (frames);

    for (std::size_t n = 0; n < frames; ++n)
        out[n] = (float) (amplitude * std::sin (twoPi * hz * (double) n / sampleRate));

    return out;
}

// Amplitude of the sinusoid at hz within signal[begin, end), by a least-squares
// fit of a sine and a cosine (exact also for a fractional number of cycles).
inline double amplitudeAt (const std::vector<float>& signal, std::size_t begin, std::size_t end, double hz,
                           double sampleRate)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;

    for (std::size_t n = begin; n < end; ++n)
    {
        const auto phase = twoPi * hz * (double) n / sampleRate;
        const auto s = std::sin (phase), c = std::cos (phase);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += signal[n] * s;
        xc += signal[n] * c;
    }

    const auto det = ss * cc - sc * sc;
    const auto a = (xs * cc - xc * sc) / det;
    const auto b = (xc * ss - xs * sc) / det;
    return std::sqrt (a * a + b * b);
}

inline double toDecibels (double gain)
{
    return 20.0 * std::log10 (gain);
}

// Random samples in [-1, 1), the same for the same seed.
inline std::vector<float> noise (std::size_t frames, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> out (frames);
    for (auto& x : out)
        x = dist (rng);
    return out;
}

constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

struct Stereo
{
    std::vector<float> left, right;
};

// One second of silence lets the smoothed levels arrive, then a single left
// sample, then silence.
inline Stereo impulseResponse (Effects& fx, float impulse, std::size_t frames)
{
    const auto silence = (std::size_t) fx.view().sampleRate;
    for (std::size_t n = 0; n < silence; ++n)
    {
        std::array<float, 2> frame{0.0f, 0.0f};
        fx.process (frame);
    }

    Stereo out{std::vector<float> (frames), std::vector<float> (frames)};
    for (std::size_t n = 0; n < frames; ++n)
    {
        std::array<float, 2> frame{n == 0 ? impulse : 0.0f, 0.0f};
        fx.process (frame);
        out.left[n] = frame[0];
        out.right[n] = frame[1];
    }
    return out;
}

} // namespace vorl::test
