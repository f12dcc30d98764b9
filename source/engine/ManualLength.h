#pragma once

#include "engine/LoopRules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorl
{

// The manual rule's loop length: start * (end / start)^tighten, truncated to
// whole frames within end..start. A knob that moves a little every block
// would cost a power per block, a large share of a short block. Near the last
// power taken, the length comes from a short series for the exponential of
// the step instead, and the power is taken again only when the series cannot
// tell which frame the length lies in. Every input gives the plain rule's
// length, as `exact` computes it.
class ManualLength
{
  public:
    // The plain rule; `end` is at most `start`.
    static std::int32_t exact (std::int32_t start, std::int32_t end, double tighten) noexcept
    {
        return std::clamp (static_cast<std::int32_t> (contractedLength<double> (start, end, tighten)), end,
                           start);
    }

    std::int32_t at (std::int32_t start, std::int32_t end, double tighten) noexcept
    {
        if (start != lastStart || end != lastEnd)
        {
            lastStart = start;
            lastEnd = end;
            lastTighten = anchorTighten = std::numeric_limits<double>::quiet_NaN();
            // The same ratio the power is taken of.
            logRatio = std::log (static_cast<double> (std::min (end, start)) / start);
        }

        // A ratio of 1 has every power 1.
        if (end >= start)
            return start;
        // A held knob.
        if (tighten == lastTighten)
            return lastLength;
        lastTighten = tighten;

        // exp (d) for |d| <= maxStep to 2^-54 by Taylor terms up to d^6, the
        // rest being below d^7 / 7!. With the power and the logarithm within
        // an ulp or two (glibc) and the dozen roundings here, the estimate
        // lies within 2^-47 of the power's result, relatively; a length
        // farther than `margin` (64 times that) from both frame edges
        // truncates as the power's result does. NaN (no power yet, an infinite
        // logarithm) fails the step test and takes the power.
        const double d = (tighten - anchorTighten) * logRatio;
        if (std::abs (d) <= maxStep)
        {
            // Paired terms: a shorter chain of dependent operations than Horner's.
            const double d2 = d * d;
            const double series =
                (1.0 + d) +
                d2 * ((0.5 + d * (1.0 / 6.0)) + d2 * ((1.0 / 24.0 + d * (1.0 / 120.0)) + d2 * (1.0 / 720.0)));
            const double frames = anchorFrames * series;
            const double whole = std::floor (frames);
            const double margin = frames * 0x1.0p-41;
            if (frames - whole > margin && whole + 1.0 - frames > margin)
                return lastLength = std::clamp (static_cast<std::int32_t> (whole), end, start);
        }

        anchorTighten = tighten;
        anchorFrames = contractedLength<double> (start, end, tighten);
        return lastLength = std::clamp (static_cast<std::int32_t> (anchorFrames), end, start);
    }

  private:
    static constexpr double maxStep = 1.0 / 64.0;

    std::int32_t lastStart = -1, lastEnd = -1, lastLength = 0;
    double lastTighten = std::numeric_limits<double>::quiet_NaN();
    double logRatio = 0.0;
    // The last power taken: its tighten and its untruncated length.
    double anchorTighten = std::numeric_limits<double>::quiet_NaN();
    double anchorFrames = 0.0;
};

} // namespace vorl
