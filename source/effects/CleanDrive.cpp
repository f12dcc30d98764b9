#include "effects/CleanDrive.h"

#include "effects/CleanCurve.h"
#include "effects/Drive.h"
#include "effects/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vorl
{

namespace
{

// Polyphase all-pass half-band coefficients (elliptic, Valenzuela and
// Constantinides' design), the even ones on the first branch. The first stage
// (to twice the rate) passes to 0.219 of its rate and stops from 0.281 by
// 69 dB: a 7 kHz sine's third harmonic at 48 kHz passes, a 10 kHz sine's is
// stopped. The later stages (45 and 58 dB) only have to clear images far from
// the audio band.
constexpr std::array<float, 6> firstStage{0.077515004f, 0.267988841f, 0.488110629f,
                                          0.679537808f, 0.827387679f, 0.944789337f};
constexpr std::array<float, 2> secondStage{0.187430565f, 0.656160299f};
constexpr std::array<float, 2> thirdStage{0.148827902f, 0.601651709f};

using Lanes = std::array<float, 4>;

Lanes lanesOf (Float4 v)
{
    Lanes l;
    v.store (l.data());
    return l;
}

// One half-band stage in four lanes: left and right of the even branch,
// then of the odd branch. Its state lives in registers for a batch.
template <int sections> struct Halfband
{
    CleanDrive::HalfbandState<sections>& state;
    std::array<Float4, sections> coefficient, lastIn, lastOut;
    Float4 held;

    template <std::size_t count>
    Halfband (CleanDrive::HalfbandState<sections>& s, const std::array<float, count>& c) : state (s)
    {
        static_assert (count == 2 * sections);
        for (std::size_t k = 0; k < (std::size_t) sections; ++k)
        {
            coefficient[k] = Float4::of (c[2 * k], c[2 * k], c[2 * k + 1], c[2 * k + 1]);
            lastIn[k] = Float4::load (state.lastIn[k].data());
            lastOut[k] = Float4::load (state.lastOut[k].data());
        }
        held = Float4::load (state.held.data());
    }

    ~Halfband()
    {
        for (std::size_t k = 0; k < (std::size_t) sections; ++k)
        {
            lastIn[k].store (state.lastIn[k].data());
            lastOut[k].store (state.lastOut[k].data());
        }
        held.store (state.held.data());
    }

    Halfband (const Halfband&) = delete;
    Halfband& operator= (const Halfband&) = delete;

    // The branches' all-pass chains; the multiply by the old output is the
    // only step on the recursion's path.
    Float4 branches (Float4 x)
    {
        for (std::size_t k = 0; k < (std::size_t) sections; ++k)
        {
            const auto y = (coefficient[k] * x + lastIn[k]) - coefficient[k] * lastOut[k];
            lastIn[k] = x;
            lastOut[k] = y;
            x = y;
        }
        return x;
    }

    // The same over `count` successive inputs of a one-section stage, in
    // place, each output from the section's last one before them: then the
    // recursion's path is one multiply and add per run, not per sample.
    template <std::size_t count> void branches (std::array<Float4, count>& x)
    {
        static_assert (sections == 1);
        const auto a = coefficient[0];
        const auto minusA = Float4::splat (0.0f) - a;

        // what each output owes to the inputs of the run alone
        std::array<Float4, count> own;
        auto previousIn = lastIn[0];
        for (std::size_t k = 0; k < count; ++k)
        {
            const auto fromInputs = a * x[k] + previousIn;
            own[k] = k == 0 ? fromInputs : fromInputs + minusA * own[k - 1];
            previousIn = x[k];
        }
        lastIn[0] = previousIn;

        auto power = minusA; // (-a) to the k + 1
        const auto before = lastOut[0];
        for (std::size_t k = 0; k < count; ++k)
        {
            x[k] = own[k] + power * before;
            power = power * minusA;
        }
        lastOut[0] = x[count - 1];
    }

    // One stereo sample, given in both halves, in; the pair of samples at
    // twice the rate out: (left, right) of the first, then of the second.
    Float4 up (Float4 sampleTwice) { return branches (sampleTwice); }

    // A pair of samples after the branches in; the stereo sample at half the
    // rate out in lanes 0 and 1 (2 and 3 hold nothing of use).
    Float4 join (Float4 branched)
    {
        const auto odd = highHalves (held, held);
        held = branched;
        return Float4::splat (0.5f) * (branched + odd);
    }

    // A pair of samples in (as up gives them); the stereo sample at half the
    // rate out, as join gives it.
    Float4 down (Float4 pair) { return join (branches (pair)); }
};

} // namespace

#if VORL_HAVE_AVX2_KERNELS
// In KernelsAvx2.cpp, the only file built for AVX2.
void shapeCleanFramesAvx2 (float* samples, const float* curve, const float* dryGain, const float* wetGain,
                           std::size_t frames) noexcept;
#endif

void shapeCleanFrames (float* samples, const float* curve, const float* dryGain, const float* wetGain,
                       std::size_t frames) noexcept
{
#if VORL_HAVE_AVX2_KERNELS
    if (avx2KernelsAvailable())
    {
        shapeCleanFramesAvx2 (samples, curve, dryGain, wetGain, frames);
        return;
    }
#endif
    shapeCleanFramesLanes<Float4> (samples, curve, dryGain, wetGain, frames);
}

void CleanDrive::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    dcPole = std::exp (-twoPi * dcBlockerHz / sampleRate);
    levelFollow = 1.0 - std::exp (-(double) levelChunkFrames / (levelSeconds * sampleRate));
    reset();
}

void CleanDrive::reset()
{
    up1 = down1 = {};
    up2 = down2 = up3 = down3 = {};
    dcLastIn = dcLastOut = {};
    inputEnergy = outputEnergy = 0.0;
    chunkIn = chunkOut = 0.0;
    chunkFrames = 0;
    levelGain = 1.0f;
    levelStep = 0.0f;
}

void CleanDrive::process (const Batch& batch, const PerFrame<float>& amount, const PerFrame<float>& norm,
                          const PerFrame<float>& makeup)
{
    const auto n = (std::size_t) batch.frames;
    auto* yl = batch.left;
    auto* yr = batch.right;
    std::array<float, maxBatchFrames> dryLeft, dryRight;
    std::copy_n (yl, n, dryLeft.data());
    std::copy_n (yr, n, dryRight.data());

    // Three passes over the batch, so that the curve's independent work on
    // all frames is not held up behind the filters' recursions.
    // left, right, left, ... at eight times the rate
    std::array<float, cleanSamplesPerFrame * maxBatchFrames> eight;

    {
        Halfband<3> upTo2 (up1, firstStage);
        Halfband<1> upTo4 (up2, secondStage);
        Halfband<1> upTo8 (up3, thirdStage);

        for (std::size_t f = 0; f < n; ++f)
        {
            const auto twice = upTo2.up (Float4::of (yl[f], yr[f], yl[f], yr[f]));
            std::array<Float4, 2> four{lowHalves (twice, twice), highHalves (twice, twice)};
            upTo4.branches (four);
            std::array<Float4, 4> eightfold{lowHalves (four[0], four[0]), highHalves (four[0], four[0]),
                                            lowHalves (four[1], four[1]), highHalves (four[1], four[1])};
            upTo8.branches (eightfold);
            for (std::size_t k = 0; k < 4; ++k)
                eightfold[k].store (&eight[cleanSamplesPerFrame * f + 4 * k]);
        }
    }

    PerFrame<float> curve, dryGain, wetGain;
    for (std::size_t f = 0; f < n; ++f)
    {
        curve[f] = 1.0f + Drive::maxPush * amount[f];
        dryGain[f] = 1.0f - amount[f];
        wetGain[f] = amount[f] / norm[f];
    }
    shapeCleanFrames (eight.data(), curve.data(), dryGain.data(), wetGain.data(), n);

    {
        Halfband<1> downFrom8 (down3, thirdStage);
        Halfband<1> downFrom4 (down2, secondStage);
        Halfband<3> downFrom2 (down1, firstStage);

        for (std::size_t f = 0; f < n; ++f)
        {
            std::array<Float4, 4> eightfold;
            for (std::size_t k = 0; k < 4; ++k)
                eightfold[k] = Float4::load (&eight[cleanSamplesPerFrame * f + 4 * k]);
            downFrom8.branches (eightfold);
            // One statement per join: the held half must see the pairs in order.
            const auto four0 = downFrom8.join (eightfold[0]);
            const auto four1 = downFrom8.join (eightfold[1]);
            const auto four2 = downFrom8.join (eightfold[2]);
            const auto four3 = downFrom8.join (eightfold[3]);
            std::array<Float4, 2> four{lowHalves (four0, four1), lowHalves (four2, four3)};
            downFrom4.branches (four);
            const auto two0 = downFrom4.join (four[0]);
            const auto two1 = downFrom4.join (four[1]);
            const auto out = lanesOf (downFrom2.down (lowHalves (two0, two1)));

            yl[f] = out[0] * makeup[f];
            yr[f] = out[1] * makeup[f];
        }
    }

    // In locals for the loop: the level's update is a call, and members
    // would go back to memory around it on every frame.
    const auto pole = (float) dcPole;
    auto gain = levelGain, step = levelStep;
    auto inSum = chunkIn, outSum = chunkOut;
    auto frames = chunkFrames;
    auto lastInLeft = dcLastIn[0], lastInRight = dcLastIn[1];
    auto lastOutLeft = dcLastOut[0], lastOutRight = dcLastOut[1];

    for (std::size_t f = 0; f < n; ++f)
    {
        // The level gain follows the ratio of the two energies, each followed
        // over the same time, updated every chunk of frames (counted across
        // batches, so that any split into blocks computes the same) and
        // gliding to its new value over the next chunk.
        gain += step;
        inSum += (double) (dryLeft[f] * dryLeft[f] + dryRight[f] * dryRight[f]);
        outSum += (double) (yl[f] * yl[f] + yr[f] * yr[f]);

        if (++frames == levelChunkFrames)
        {
            step = nextLevelStep (inSum, outSum, gain);
            inSum = outSum = 0.0;
            frames = 0;
        }

        const auto left = yl[f] * gain, right = yr[f] * gain;
        lastOutLeft = left - lastInLeft + pole * lastOutLeft;
        lastOutRight = right - lastInRight + pole * lastOutRight;
        lastInLeft = left;
        lastInRight = right;
        yl[f] = lastOutLeft;
        yr[f] = lastOutRight;
    }

    levelGain = gain;
    levelStep = step;
    chunkIn = inSum;
    chunkOut = outSum;
    chunkFrames = frames;
    dcLastIn = {lastInLeft, lastInRight};
    dcLastOut = {lastOutLeft, lastOutRight};
}

float CleanDrive::nextLevelStep (double inSum, double outSum, float gain)
{
    inputEnergy += (inSum / levelChunkFrames - inputEnergy) * levelFollow;
    outputEnergy += (outSum / levelChunkFrames - outputEnergy) * levelFollow;

    auto target = gain;
    if (outputEnergy > 1.0e-20)
        target = (float) std::clamp (std::sqrt (inputEnergy / outputEnergy), (double) minLevelGain,
                                     (double) maxLevelGain);
    return (target - gain) / (float) levelChunkFrames;
}

} // namespace vorl
