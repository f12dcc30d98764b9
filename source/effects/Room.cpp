#include "effects/Room.h"

#include "effects/Kernels.h"

#include <cmath>
#include <limits>

namespace vorl
{

static_assert (Room::numRoomLines == hadamardSigns.size());

void Room::Controls::holdFirst (int frames)
{
    vorl::holdFirst (wet, frames);
    vorl::holdFirst (damping, frames);
    vorl::holdFirst (gains, frames);
}

void Room::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // assign only reallocates when the new length exceeds the capacity
    for (std::size_t i = 0; i < roomLines.size(); ++i)
        roomLines[i].assign (static_cast<std::size_t> (sampleRate * lineSeconds[i]) + 1, 0.0f);

    for (std::size_t i = 0; i < diffuser.size(); ++i)
        diffuser[i].assign (static_cast<std::size_t> (sampleRate * diffuserSeconds[i]) + 1, 0.0f);

    reset();
}

void Room::reset()
{
    for (auto& line : roomLines)
        std::fill (line.begin(), line.end(), 0.0f);

    for (auto& line : diffuser)
        std::fill (line.begin(), line.end(), 0.0f);

    diffuserIndex.fill (0);
    lineIndex.fill (0);
    lineDamp.fill (0.0f);
    roomToneKey = std::numeric_limits<float>::quiet_NaN();
}

void Room::fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed)
{
    const auto roomTone = smoothed.roomTone;

    if (!(roomTone == roomToneKey))
    {
        roomToneKey = roomTone;
        damping = (float) (1.0 - std::exp (-twoPi * toneBaseHz * std::pow (toneRatio, (double) roomTone) /
                                           sampleRate));
    }

    controls.wet[f] = tapGain * smoothed.room;
    controls.damping[f] = damping;
    controls.gains[f] = smoothed.lineGain;
}

Room::LineGains Room::gainsFor (float roomTime) const
{
    LineGains gains;

    for (std::size_t i = 0; i < roomLines.size(); ++i)
    {
        const auto lengthSamples = (double) roomLines[i].size();
        gains[i] = (float) std::pow (0.001, lengthSamples / ((double) roomTime * sampleRate));
    }

    return gains;
}

// Each diffuser and each line is its own state machine, so running one of
// them over the batch before the next changes nothing.
void Room::diffuse (std::size_t d, const float* in, float* out, std::size_t frames)
{
    auto* line = diffuser[d].data();
    const auto size = diffuser[d].size();
    auto index = diffuserIndex[d];

    for (std::size_t f = 0; f < frames; ++f)
    {
        const auto x = in[f];
        const auto y = line[index] - diffuserCoefficient * x;
        line[index] = flushSubnormal (x + diffuserCoefficient * y);
        out[f] = y;
        index = index + 1 < size ? index + 1 : 0;
    }

    diffuserIndex[d] = index;
}

void Room::process (const Batch& batch, const Controls& c)
{
    const auto n = (std::size_t) batch.frames;
    auto* left = batch.left;
    auto* right = batch.right;
    PerFrame<float> inL, inR;

    // Diffusers 1 and 3 on the left, 2 and 4 on the right.
    diffuse (0, left, inL.data(), n);
    diffuse (1, right, inR.data(), n);
    diffuse (2, inL.data(), inL.data(), n);
    diffuse (3, inR.data(), inR.data(), n);

    std::array<float*, numRoomLines> lines;
    std::array<std::size_t, numRoomLines> index, size;

    for (std::size_t j = 0; j < numRoomLines; ++j)
    {
        lines[j] = roomLines[j].data();
        index[j] = lineIndex[j];
        size[j] = roomLines[j].size();
    }

    // Four lines to a register: lines 0..3 low, 4..7 high.
    auto dampLow = Float4::load (&lineDamp[0]), dampHigh = Float4::load (&lineDamp[4]);
    const auto inputGainLow = Float4::of (inputGain * inputSign[0], inputGain * inputSign[1],
                                          inputGain * inputSign[2], inputGain * inputSign[3]);
    const auto inputGainHigh = Float4::of (inputGain * inputSign[4], inputGain * inputSign[5],
                                           inputGain * inputSign[6], inputGain * inputSign[7]);

    for (std::size_t f = 0; f < n; ++f)
    {
        const auto oldestLow =
            Float4::of (lines[0][index[0]], lines[1][index[1]], lines[2][index[2]], lines[3][index[3]]);
        const auto oldestHigh =
            Float4::of (lines[4][index[4]], lines[5][index[5]], lines[6][index[6]], lines[7][index[7]]);
        const auto dampingNow = Float4::splat (c.damping[f]);
        dampLow = dampLow + (oldestLow - dampLow) * dampingNow;
        dampHigh = dampHigh + (oldestHigh - dampHigh) * dampingNow;

        // Every line's sum in the same order, m = 0..7, so the result does
        // not depend on how many lines are summed at once.
        auto low = Float4::splat (0.0f), high = Float4::splat (0.0f);
        const auto accumulate = [&low, &high] (std::size_t m, Float4 value)
        {
            low = low + Float4::load (&hadamardSigns[m][0]) * value;
            high = high + Float4::load (&hadamardSigns[m][4]) * value;
        };
        accumulate (0, dampLow.broadcast<0>());
        accumulate (1, dampLow.broadcast<1>());
        accumulate (2, dampLow.broadcast<2>());
        accumulate (3, dampLow.broadcast<3>());
        accumulate (4, dampHigh.broadcast<0>());
        accumulate (5, dampHigh.broadcast<1>());
        accumulate (6, dampHigh.broadcast<2>());
        accumulate (7, dampHigh.broadcast<3>());

        const auto input = Float4::of (inL[f], inR[f], inL[f], inR[f]);
        const auto scale = Float4::splat (hadamardScale);
        const auto storedLow =
            flushSubnormalLanes (Float4::load (&c.gains[f][0]) * (scale * low) + inputGainLow * input);
        const auto storedHigh =
            flushSubnormalLanes (Float4::load (&c.gains[f][4]) * (scale * high) + inputGainHigh * input);

        std::array<float, numRoomLines> stored, out;
        storedLow.store (&stored[0]);
        storedHigh.store (&stored[4]);
        dampLow.store (&out[0]);
        dampHigh.store (&out[4]);

        for (std::size_t j = 0; j < numRoomLines; ++j)
        {
            lines[j][index[j]] = stored[j];
            index[j] = index[j] + 1 < size[j] ? index[j] + 1 : 0;
        }

        // The direct path: the room adds to the signal in place.
        left[f] = left[f] + c.wet[f] * (out[0] + out[2] - out[4] + out[6]);
        right[f] = right[f] + c.wet[f] * (out[1] - out[3] + out[5] + out[7]);
    }

    // Within a batch the damping state may pass through a subnormal; what it
    // keeps does not.
    flushSubnormalLanes (dampLow).store (&lineDamp[0]);
    flushSubnormalLanes (dampHigh).store (&lineDamp[4]);

    for (std::size_t j = 0; j < numRoomLines; ++j)
        lineIndex[j] = index[j];
}

} // namespace vorl
