#include "effects/Phaser.h"

#include "effects/Kernels.h"
#include "effects/PhaserSweep.h"
#include "effects/SampleRateLimits.h"
#include "effects/SmoothedControls.h"

namespace vorl
{

// The coefficients come from tanSmallPair, which is accurate only up to its
// stated range: the sweep's top at the lowest rate must stay inside it.
static_assert (Phaser::lowestSweepHz >= 0.0);
static_assert (Phaser::highestSweepHz / minSampleRate <= tanSmallPairMaxFraction);

void Phaser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Phaser::reset()
{
    for (auto& states : phaserState)
        states.fill (0.0f);
}

void Phaser::fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed)
{
    controls.amount[f] = wetShare * smoothed.phaser;
}

void Phaser::process (const Batch& batch, const Controls& c)
{
    const auto n = (std::size_t) batch.frames;
    auto* yl = batch.left;
    auto* yr = batch.right;

    // The coefficients depend on the oscillator alone: all of them first,
    // left and right interleaved, four divisions at a time, so that the
    // allpass chain below does not wait on a division every frame.
    std::array<float, 2 * maxBatchFrames> tangents, coefficients;
    std::size_t done = 0;

#if VORL_HAVE_AVX2_KERNELS
    if (avx2KernelsAvailable())
        done = phaserCoefficientsAvx2 (batch.modulationLeft.data(), batch.modulationRight.data(),
                                       sweepCentreHz, sweepDepthHz, pi, sampleRate, coefficients.data(), n);
#endif

    for (std::size_t f = done; f < n; ++f)
    {
        const auto sweepHz = splat (sweepCentreHz) + splat (sweepDepthHz) * pairOf (batch.modulationLeft[f],
                                                                                    batch.modulationRight[f]);
        const auto t = tanSmallPair (splat (pi) * sweepHz / splat (sampleRate));
        tangents[2 * f] = (float) leftOf (t);
        tangents[2 * f + 1] = (float) rightOf (t);
    }

    if (n % 2 != 0) // the last group of four has a frame to spare
        tangents[2 * n] = tangents[2 * n + 1] = 0.0f;

    // done is even, so the groups of four start where the AVX2 form stopped
    for (std::size_t i = 2 * done; i < 2 * n; i += 4)
    {
        const auto tangent = Float4::load (&tangents[i]);
        const auto one = Float4::splat (1.0f);
        ((tangent - one) / (tangent + one)).store (&coefficients[i]);
    }

    // Both channels' allpasses side by side in one register (lanes 0 and 1).
    std::array<Float4, numStages> states;
    for (std::size_t stage = 0; stage < numStages; ++stage)
        states[stage] = Float4::of (phaserState[0][stage], phaserState[1][stage], 0.0f, 0.0f);

    for (std::size_t f = 0; f < n; ++f)
    {
        const auto a = Float4::of (coefficients[2 * f], coefficients[2 * f + 1], 0.0f, 0.0f);
        auto x = Float4::of (yl[f], yr[f], 0.0f, 0.0f);

        for (auto& state : states)
        {
            const auto out = a * x + state;
            state = x - a * out;
            x = out;
        }

        float lanes[4];
        x.store (lanes);
        const auto q = c.amount[f];
        yl[f] = (1.0f - q) * yl[f] + q * lanes[0];
        yr[f] = (1.0f - q) * yr[f] + q * lanes[1];
    }

    for (std::size_t stage = 0; stage < numStages; ++stage)
    {
        float lanes[4];
        flushSubnormalLanes (states[stage]).store (lanes);
        phaserState[0][stage] = lanes[0];
        phaserState[1][stage] = lanes[1];
    }
}

} // namespace vorl
