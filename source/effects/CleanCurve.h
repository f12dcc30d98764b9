#pragma once

// The Clean drive's curve over its eight-times-oversampled frames, written
// once over the lane type: Float4 here, Float8 in the AVX2 kernel file.

#include "effects/Lanes.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace vorl
{

// Samples per frame at eight times the rate, left and right interleaved.
constexpr std::size_t cleanSamplesPerFrame = 16;

// The curve on `frames` frames of cleanSamplesPerFrame samples each, in
// place: dryGain * x + wetGain * tanh (curve * x), with the frame's gains.
// Uses the widest lanes the processor has.
void shapeCleanFrames (float* samples, const float* curve, const float* dryGain, const float* wetGain,
                       std::size_t frames) noexcept;

namespace
{

// tanh to about 1e-6 from e^-2|x| (a power of two and a polynomial), much
// cheaper than the exact tanh that Classic keeps.
template <typename F> F tanhCleanLanes (F x)
{
    using I = typename F::Int;
    const auto s = [] (float v) { return F::splat (v); };
    const auto signBit = x & floatsOf (I::splat (std::numeric_limits<std::int32_t>::min()));
    const auto magnitude = x ^ signBit;
    auto exponent = magnitude * s (-2.0f * 1.44269504f); // log2 of e^-2|x|
    exponent = select (lessThan (exponent, s (-64.0f)), s (-64.0f), exponent);
    const auto whole = truncated (exponent - s (0.5f));
    const auto fraction = exponent - converted (whole); // |.| <= 1 / 2
    // 2^fraction, Taylor's series of e^(fraction ln 2)
    auto p = s (0.00133335581f);
    p = p * fraction + s (0.00961812911f);
    p = p * fraction + s (0.0555041087f);
    p = p * fraction + s (0.240226507f);
    p = p * fraction + s (0.693147181f);
    p = p * fraction + s (1.0f);
    const auto e = floatsOf (bitsOf (p) + shiftLeft<23> (whole));
    return ((s (1.0f) - e) / (s (1.0f) + e)) ^ signBit;
}

template <typename F>
void shapeCleanFramesLanes (float* samples, const float* curve, const float* dryGain, const float* wetGain,
                            std::size_t frames)
{
    for (std::size_t f = 0; f < frames; ++f)
    {
        const auto c = F::splat (curve[f]), dry = F::splat (dryGain[f]), wet = F::splat (wetGain[f]);
        for (std::size_t k = 0; k < cleanSamplesPerFrame; k += (std::size_t) F::size)
        {
            auto* p = samples + f * cleanSamplesPerFrame + k;
            const auto x = F::load (p);
            (dry * x + wet * tanhCleanLanes (c * x)).store (p);
        }
    }
}

} // namespace
} // namespace vorl
