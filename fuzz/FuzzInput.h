#pragma once

#include "engine/Settings.h"
#include "params/ParameterTable.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// Helpers shared by the fuzz targets: they turn the fuzzer's bytes into the
// values a host or a damaged project could hand us, hostile ones included.
namespace vorl::fuzz
{

[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline float floatFromBits (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

inline double doubleFromBits (std::uint64_t bits)
{
    double d;
    std::memcpy (&d, &bits, sizeof d);
    return d;
}

// A value for a setting whose legal range is lo..hi: mostly inside or a bit
// outside the range, sometimes on its edges, sometimes non-finite or any
// bit pattern at all.
template <typename T> T anyValue (FuzzedDataProvider& in, T lo, T hi)
{
    switch (in.ConsumeIntegralInRange (0, 9))
    {
    case 0:
        return std::numeric_limits<T>::quiet_NaN();
    case 1:
        return std::numeric_limits<T>::infinity();
    case 2:
        return -std::numeric_limits<T>::infinity();
    case 3:
        return lo;
    case 4:
        return hi;
    case 5:
        if constexpr (sizeof (T) == 4)
            return floatFromBits (in.ConsumeIntegral<std::uint32_t>());
        else
            return doubleFromBits (in.ConsumeIntegral<std::uint64_t>());
    case 6:
        return in.ConsumeFloatingPointInRange<T> (lo - (hi - lo), hi + (hi - lo));
    default:
        return in.ConsumeFloatingPointInRange<T> (lo, hi);
    }
}

// A settings record as the processor would make it from any raw values,
// hostile ones included, plus fields the conversions would never give: the
// engine must stand both.
inline Settings anySettings (FuzzedDataProvider& in)
{
    Settings s;
    s.capture = in.ConsumeBool();
    s.bpm = anyValue (in, 30.0, 300.0);
    for (const auto& row : params::table)
        if (row.fill != nullptr)
            row.fill (s, anyValue (in, row.range.min, row.range.max));

    if (in.ConsumeBool())
        s.startBeats = anyValue (in, 0.015625, 8.0);
    if (in.ConsumeBool())
        s.endBeats = anyValue (in, 0.015625, 8.0);
    if (in.ConsumeBool())
        s.effects.filterMode = in.ConsumeIntegral<std::int32_t>();
    if (in.ConsumeBool())
        s.outputGain = anyValue (in, 0.0f, 2.0f);
    // Captures on a grid line, and captures in either mode with any lateness.
    if (in.ConsumeBool())
    {
        s.captureMode = in.ConsumeBool() ? CaptureMode::next : CaptureMode::last;
        s.skipOnsetSearch = in.ConsumeBool();
        s.captureLateFrames = in.ConsumeIntegral<std::int32_t>();
    }
    return s;
}

// Input audio. Raw bit patterns bring NaN, infinities and denormals; the
// generated kinds give long stretches of real signal from a few bytes, so
// that captures find onsets and loops run for many repeats.
class SignalSource
{
  public:
    void choose (FuzzedDataProvider& in)
    {
        kind = in.ConsumeIntegralInRange (0, 6);
        allowHuge = in.ConsumeIntegralInRange (0, 31) == 0;
        amplitude = std::fabs (anyValue (in, 0.0f, 2.0f));
        if (!std::isfinite (amplitude))
            amplitude = 1.0f;
        if (in.ConsumeIntegralInRange (0, 15) == 0)
            amplitude = 1.0e4f;
        step = in.ConsumeFloatingPointInRange (0.0001, 0.5);
        seed = in.ConsumeIntegral<std::uint32_t>() | 1u;
        // The sine goes on by rotation from where it was: a library sine per
        // sample took a tenth of the engine fuzzer's time.
        rotationSin = std::sin (step);
        rotationCos = std::cos (step);
    }

    void fill (FuzzedDataProvider& in, float* left, float* right, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = next (in);
            right[i] = kind == 6 ? left[i] : next (in);
        }
    }

  private:
    float next (FuzzedDataProvider& in)
    {
        float x = 0.0f;
        switch (kind)
        {
        case 0:
            x = floatFromBits (in.ConsumeIntegral<std::uint32_t>());
            // Keeps NaN, infinities and denormals but folds most huge
            // finite patterns back into a range that must stay finite.
            if (std::isfinite (x) && !allowHuge)
                x = std::fmod (x, 4.0f);
            break;
        case 1:
            x = 0.0f;
            break;
        case 2:
            x = amplitude * (float) nextSine();
            break;
        case 3:
            x = amplitude * (float) ((double) random() / 2147483648.0 - 1.0);
            break;
        case 4:
            x = (random() % 4096u) == 0 ? amplitude : 0.0f;
            break; // sparse clicks
        case 5:
            x = random() % 2u ? amplitude : -amplitude;
            break;
        default:
            x = amplitude * (float) nextSine();
            break;
        }
        return x;
    }

    double nextSine()
    {
        const double value = sine;
        const double s = sine * rotationCos + cosine * rotationSin;
        cosine = cosine * rotationCos - sine * rotationSin;
        sine = s;
        return value;
    }

    std::uint32_t random()
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    }

    int kind = 1;
    bool allowHuge = false;
    float amplitude = 1.0f;
    double step = 0.01;
    double sine = 0.0, cosine = 1.0, rotationSin = 0.0, rotationCos = 1.0;
    std::uint32_t seed = 1;
};

inline bool allFinite (const float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        if (!std::isfinite (samples[i]))
            return false;
    return true;
}

} // namespace vorl::fuzz
