#pragma once

#include <algorithm>
#include <cmath>

// The loop's rules that the engine, the processor, the renderer and the
// editor all apply: the tempo limits, the lengths of the loop-length choices,
// the contraction law and the repeat envelope. Each function keeps its
// operation order, so a caller in float or double gets the same bits it
// always computed.
namespace vorl
{

inline constexpr double minTempo = 30.0;  // BPM
inline constexpr double maxTempo = 300.0; // BPM
// What a tempo that is not finite becomes.
inline constexpr double fallbackTempo = 120.0;

inline double limitTempo (double bpm) noexcept
{
    return std::isfinite (bpm) ? std::clamp (bpm, minTempo, maxTempo) : fallbackTempo;
}

// The loop-length choices run from one bar (index 0) to 1/128 (index 7).
inline constexpr int loopChoiceCount = 8;

// Beats of a loop-length choice given as a raw parameter value: truncated
// toward zero and held to 0..7, with NaN as index 0.
inline double beatsForLoopChoice (double index) noexcept
{
    const double whole = std::isnan (index) ? 0.0 : std::clamp (std::trunc (index), 0.0, 7.0);
    return 4.0 / std::exp2 (whole);
}

// The loop length a contraction has reached at `fraction` (0..1) of its way
// from `initial` to `minimum`: geometric, so every step shortens the loop by
// the same ratio. A minimum above the initial length leaves the initial one.
template <typename T> T contractedLength (T initial, T minimum, T fraction) noexcept
{
    return initial * std::pow (std::min (minimum, initial) / initial, fraction);
}

// The inverse: how far along the contraction `length` lies, within 0..1.
template <typename T> T contractionFraction (T initial, T minimum, T length) noexcept
{
    if (!(minimum < initial))
        return T (0);
    return std::clamp (std::log (initial / length) / std::log (initial / minimum), T (0), T (1));
}

// The repeat envelope is exp (-rate * phase) over a repeat; decay 1 keeps the
// level (rate 0), lower decays fall faster.
template <typename T> T envelopeRate (T decay) noexcept
{
    return T (8) * (T (1) - decay) * (T (1) - decay) / (decay + T (0.02));
}

} // namespace vorl
