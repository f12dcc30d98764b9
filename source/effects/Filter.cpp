/*
 * Filters a batch of stereo frames with two integrators per channel and blends the low, high and
 * band outputs. Control data comes first: fill turns one frame's smoothed settings into an entry
 * of Controls, and process reads those entries, so a batch's frames must be filled or held
 * beforehand. The integrator states carry over between batches until reset. The cached
 * coefficients depend on the sample rate, so prepare drops them through reset.
 */
#include "effects/Filter.h"

#include "effects/Kernels.h"
#include "effects/SmoothedControls.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorl
{

void Filter::Controls::holdFirst (int frames)
{
    // The qualified call is needed because the member of the same name hides the free function.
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
    const auto fc = std::min (maxCutoffShare * sampleRate, (double) cutoff);
    // At 44100 Hz the cap is 19845 Hz, so a 20000 Hz cutoff is tuned there.
    g = std::tan (pi * fc / sampleRate);
    const auto r = (double) resonance;
    const auto q = minQ + resonanceQ * r * r;
    k = 1.0 / q;
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;

    // Uses the requested cutoff, not the capped one: 19750 Hz gives 250 / 500 = 0.5, and 20000 Hz
    // gives 0, which leaves the low-pass term equal to the input.
    lowPassOpening = (double) std::clamp ((maxCutoff - cutoff) / bypassFadeHz, 0.0f, 1.0f);
}

void Filter::fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed)
{
    tune (smoothed.cutoff, smoothed.resonance);
    controls.a1[f] = a1;
    controls.a2[f] = a2;
    controls.a3[f] = a3;
    controls.k[f] = k;
    controls.opening[f] = lowPassOpening;
    controls.lowWeight[f] = (double) smoothed.modeGain[0];
    controls.highWeight[f] = (double) smoothed.modeGain[1];
    controls.bandWeight[f] = (double) smoothed.modeGain[2];
}

void Filter::process (const Batch& batch, const Controls& c)
{
    auto* yl = batch.left;
    auto* yr = batch.right;

    auto s1 = pairOf (filterState1[0], filterState1[1]);
    auto s2 = pairOf (filterState2[0], filterState2[1]);

    for (std::size_t f = 0; f < (std::size_t) batch.frames; ++f)
    {
        const auto u = pairOf ((double) yl[f], (double) yr[f]);
        const auto c1 = splat (c.a1[f]), c2 = splat (c.a2[f]), c3 = splat (c.a3[f]), kf = splat (c.k[f]);
        const auto e = u - s2;
        const auto band = c1 * s1 + c2 * e;
        const auto low = s2 + c2 * s1 + c3 * e;
        // What remains of the input after the other two outputs, so low + kf * band + high gives
        // back u.
        const auto high = u - kf * band - low;
        const auto out = splat (c.lowWeight[f]) * (u + splat (c.opening[f]) * (low - u)) +
                         splat (c.highWeight[f]) * high + splat (c.bandWeight[f]) * (kf * band);
        // Trapezoidal update: each output is the mean of its integrator's old and new state, so
        // the new state is twice the output minus the old.
        s1 = splat (2.0) * band - s1;
        s2 = splat (2.0) * low - s2;
        yl[f] = (float) leftOf (out);
        yr[f] = (float) rightOf (out);
    }

    // The states live in locals during the loop and must be written back for the next batch to
    // continue from them.
    filterState1 = {flushSubnormal (leftOf (s1)), flushSubnormal (rightOf (s1))};
    filterState2 = {flushSubnormal (leftOf (s2)), flushSubnormal (rightOf (s2))};
}

} // namespace vorl
