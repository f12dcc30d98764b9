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

// The coefficients depend on the oscillator alone: the chain hands it over
// before its first stage runs, so that on a short block their long chain of
// divisions overlaps the earlier stages instead of holding up the allpasses.
// All of them at once, left and right interleaved.
void Phaser::takeModulation (const PerFrame<double>& modulationLeft, const PerFrame<double>& modulationRight,
                             int frames)
{
    const auto n = (std::size_t) frames;
    std::size_t done = 0;

#if VORL_HAVE_AVX2_KERNELS
    if (avx2KernelsAvailable())
        done = phaserCoefficientsAvx2 (modulationLeft.data(), modulationRight.data(), sweepCentreHz,
                                       sweepDepthHz, pi, sampleRate, coefficients.data(), n);
#endif

    // Each frame's pair in registers from the tangent to the coefficient:
    // a group of four built from pairs stored apart would wait on memory.
    for (std::size_t f = done; f < n; ++f)
    {
        const auto sweepHz =
            splat (sweepCentreHz) + splat (sweepDepthHz) * pairOf (modulationLeft[f], modulationRight[f]);
        const auto t = tanSmallPair (splat (pi) * sweepHz / splat (sampleRate));
        const auto tangent = Float4::of ((float) leftOf (t), (float) rightOf (t), 0.0f, 0.0f);
        const auto one = Float4::splat (1.0f);
        float lanes[4];
        ((tangent - one) / (tangent + one)).store (lanes);
        coefficients[2 * f] = lanes[0];
        coefficients[2 * f + 1] = lanes[1];
    }
}

void Phaser::process (const Batch& batch, const Controls& c)
{
    const auto n = (std::size_t) batch.frames;
    auto* yl = batch.left;
    auto* yr = batch.right;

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
