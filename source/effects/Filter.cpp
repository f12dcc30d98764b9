#include "effects/Filter.h"

#include "effects/Kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorl
{

void Filter::Controls::holdFirst (int frames)
{
    for (auto* values : {&a1, &a2, &a3, &k, &opening, &lowWeight, &highWeight, &bandWeight})
        vorl::holdFirst (*values, frames);
}

void Filter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Filter::reset()
{
    filterState1.fill (0.0);
    filterState2.fill (0.0);
    cutoffKey = resonanceKey = std::numeric_limits<float>::quiet_NaN();
}

void Filter::tune (float cutoff, float resonance)
{
    if (cutoff == cutoffKey && resonance == resonanceKey)
        return;

    cutoffKey = cutoff;
    resonanceKey = resonance;

    // In double: at low cutoffs g is tiny and the integrator states need the
    // headroom.
    const auto fc = std::min (0.45 * sampleRate, (double) cutoff);
    g = std::tan (pi * fc / sampleRate);
    const auto r = (double) resonance;
    const auto q = 0.70710678 + 7.29289322 * r * r;
    k = 1.0 / q;
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;

    // Fades the low-pass out above 19500 Hz so that the top of the range is
    // an exact bypass.
    lowPassOpening = (double) std::clamp ((maxCutoff - cutoff) / 500.0f, 0.0f, 1.0f);
}

void Filter::writeCoefficients (Controls& controls, std::size_t f) const
{
    controls.a1[f] = a1;
    controls.a2[f] = a2;
    controls.a3[f] = a3;
    controls.k[f] = k;
    controls.opening[f] = lowPassOpening;
}

void Filter::process (const float* left, const float* right, float* yl, float* yr, int frames,
                      const Controls& c)
{
    auto s1 = pairOf (filterState1[0], filterState1[1]);
    auto s2 = pairOf (filterState2[0], filterState2[1]);

    for (std::size_t f = 0; f < (std::size_t) frames; ++f)
    {
        const auto u = pairOf ((double) left[f], (double) right[f]);
        const auto c1 = splat (c.a1[f]), c2 = splat (c.a2[f]), c3 = splat (c.a3[f]), kf = splat (c.k[f]);
        const auto e = u - s2;
        const auto band = c1 * s1 + c2 * e;
        const auto low = s2 + c2 * s1 + c3 * e;
        const auto high = u - kf * band - low;
        const auto out = splat (c.lowWeight[f]) * (u + splat (c.opening[f]) * (low - u)) +
                         splat (c.highWeight[f]) * high + splat (c.bandWeight[f]) * (kf * band);
        s1 = splat (2.0) * band - s1;
        s2 = splat (2.0) * low - s2;
        yl[f] = (float) leftOf (out);
        yr[f] = (float) rightOf (out);
    }

    filterState1 = {leftOf (s1), rightOf (s1)};
    filterState2 = {leftOf (s2), rightOf (s2)};
}

} // namespace vorl
