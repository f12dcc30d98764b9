#include "effects/CleanDrive.h"

#include "effects/Drive.h"
#include "effects/Lanes.h"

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
// (to twice the rate) passes to 0.219 of its rate and stops from 0.281 at
// 80 dB: a 7 kHz sine's third harmonic at 48 kHz passes, a 10 kHz sine's is
// stopped. The later stages only have to clear images far from the audio band.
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

    // One stereo sample, given in both halves, in; the pair of samples at
    // twice the rate out: (left, right) of the first, then of the second.
    Float4 up (Float4 sampleTwice) { return branches (sampleTwice); }

    // A pair of samples in (as up gives them); the stereo sample at half the
    // rate out in lanes 0 and 1 (2 and 3 hold nothing of use).
    Float4 down (Float4 pair)
    {
        const auto y = branches (pair);
        const auto odd = highHalves (held, held); // lanes 2 and 3 are not used
        held = y;
        return Float4::splat (0.5f) * (y + odd);
    }
};

// tanh to about 1e-6 from e^-2|x| (a power of two and a polynomial), much
// cheaper than the exact tanh that Classic keeps.
Float4 tanhClean (Float4 x)
{
    const auto s = [] (float v) { return Float4::splat (v); };
    const auto signBit = x & floatsOf (Int4::splat (std::numeric_limits<std::int32_t>::min()));
    const auto magnitude = x ^ signBit;
    auto exponent = magnitude * s (-2.0f * 1.44269504f); // log2 of e^-2|x|
    exponent = select (lessThan (exponent, s (-64.0f)), s (-64.0f), exponent);
    const auto whole = truncated (exponent - s (0.5f));
    const auto fraction = (exponent - converted (whole)) * s (0.693147181f); // |.| <= ln 2 / 2
    auto p = s (1.0f / 120.0f);
    p = p * fraction + s (1.0f / 24.0f);
    p = p * fraction + s (1.0f / 6.0f);
    p = p * fraction + s (0.5f);
    p = p * fraction + s (1.0f);
    p = p * fraction + s (1.0f);
    const auto e = floatsOf (bitsOf (p) + shiftLeft<23> (whole));
    return ((s (1.0f) - e) / (s (1.0f) + e)) ^ signBit;
}

} // namespace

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
    std::array<Float4, 4 * maxBatchFrames> eight; // two stereo samples at eight times the rate in each

    {
        Halfband<3> upTo2 (up1, firstStage);
        Halfband<1> upTo4 (up2, secondStage);
        Halfband<1> upTo8 (up3, thirdStage);

        for (std::size_t f = 0; f < n; ++f)
        {
            const auto twice = upTo2.up (Float4::of (yl[f], yr[f], yl[f], yr[f]));
            const auto fourA = upTo4.up (lowHalves (twice, twice));
            const auto fourB = upTo4.up (highHalves (twice, twice));
            eight[4 * f] = upTo8.up (lowHalves (fourA, fourA));
            eight[4 * f + 1] = upTo8.up (highHalves (fourA, fourA));
            eight[4 * f + 2] = upTo8.up (lowHalves (fourB, fourB));
            eight[4 * f + 3] = upTo8.up (highHalves (fourB, fourB));
        }
    }

    for (std::size_t f = 0; f < n; ++f)
    {
        const auto curve = Float4::splat (1.0f + Drive::maxPush * amount[f]);
        const auto share = Float4::splat (amount[f]);
        const auto inverseNorm = Float4::splat (1.0f / norm[f]);
        for (std::size_t k = 4 * f; k < 4 * f + 4; ++k)
            eight[k] = eight[k] + (tanhClean (curve * eight[k]) * inverseNorm - eight[k]) * share;
    }

    {
        Halfband<1> downFrom8 (down3, thirdStage);
        Halfband<1> downFrom4 (down2, secondStage);
        Halfband<3> downFrom2 (down1, firstStage);

        for (std::size_t f = 0; f < n; ++f)
        {
            // One statement per call: the filters' state must see the samples in order.
            const auto four0 = downFrom8.down (eight[4 * f]);
            const auto four1 = downFrom8.down (eight[4 * f + 1]);
            const auto four2 = downFrom8.down (eight[4 * f + 2]);
            const auto four3 = downFrom8.down (eight[4 * f + 3]);
            const auto two0 = downFrom4.down (lowHalves (four0, four1));
            const auto two1 = downFrom4.down (lowHalves (four2, four3));
            const auto out = lanesOf (downFrom2.down (lowHalves (two0, two1)));

            yl[f] = out[0] * makeup[f];
            yr[f] = out[1] * makeup[f];
        }
    }

    const auto pole = (float) dcPole;

    for (std::size_t f = 0; f < n; ++f)
    {
        // The level gain follows the ratio of the two energies, each followed
        // over the same time, updated every chunk of frames (counted across
        // batches, so that any split into blocks computes the same) and
        // gliding to its new value over the next chunk.
        levelGain += levelStep;
        chunkIn += (double) (dryLeft[f] * dryLeft[f] + dryRight[f] * dryRight[f]);
        chunkOut += (double) (yl[f] * yl[f] + yr[f] * yr[f]);

        if (++chunkFrames == levelChunkFrames)
            updateLevel();

        const auto blockDc = [&] (float x, std::size_t channel)
        {
            const auto y = x - dcLastIn[channel] + pole * dcLastOut[channel];
            dcLastIn[channel] = x;
            dcLastOut[channel] = y;
            return y;
        };
        yl[f] = blockDc (yl[f] * levelGain, 0);
        yr[f] = blockDc (yr[f] * levelGain, 1);
    }
}

void CleanDrive::updateLevel()
{
    inputEnergy += (chunkIn / levelChunkFrames - inputEnergy) * levelFollow;
    outputEnergy += (chunkOut / levelChunkFrames - outputEnergy) * levelFollow;
    chunkIn = chunkOut = 0.0;
    chunkFrames = 0;

    auto target = levelGain;
    if (outputEnergy > 1.0e-20)
        target = (float) std::clamp (std::sqrt (inputEnergy / outputEnergy), (double) minLevelGain,
                                     (double) maxLevelGain);
    levelStep = (target - levelGain) / (float) levelChunkFrames;
}

} // namespace vorl
