#include "effects/Room.h"

#include "effects/Kernels.h"
#include "effects/RoomNetwork.h"
#include "effects/SampleRateLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorl
{

static_assert (Room::numRoomLines == hadamardSigns.size());
// A batch reads every line's oldest values before it writes any: the
// shortest line (the first) holds a batch even at the lowest rate.
static_assert (Room::lineSeconds[0] * minSampleRate >= maxBatchFrames);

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

// Calls visit (f, slot) for frames 0 .. n - 1 of line j from its current
// index on: two runs without a wrap test per frame.
template <typename Visit> void Room::forEachSlot (std::size_t j, std::size_t n, Visit&& visit) const
{
    const auto start = lineIndex[j];
    const auto firstRun = std::min (n, roomLines[j].size() - start);

    for (std::size_t f = 0; f < firstRun; ++f)
        visit (f, start + f);
    for (std::size_t f = firstRun; f < n; ++f)
        visit (f, f - firstRun);
}

// Each diffuser and each line is its own state machine, so running one of
// them over the batch before the next changes nothing. Between two wraps a
// frame reads a slot no earlier frame of the run wrote, so the run goes four
// frames at a time with the same operations.
void Room::diffuse (std::size_t d, const float* in, float* out, std::size_t frames)
{
    auto* line = diffuser[d].data();
    const auto size = diffuser[d].size();
    auto index = diffuserIndex[d];
    const auto coefficient = Float4::splat (diffuserCoefficient);

    // One frame through the allpass at a slot of its line.
    const auto step = [line, in, out] (std::size_t f, std::size_t slot)
    {
        const auto x = in[f];
        const auto y = line[slot] - diffuserCoefficient * x;
        line[slot] = flushSubnormal (x + diffuserCoefficient * y);
        out[f] = y;
    };

    // A batch of a few frames, as short blocks give: frame by frame costs
    // less than setting up the runs.
    if (frames < 4)
    {
        for (std::size_t f = 0; f < frames; ++f)
        {
            step (f, index);
            index = index + 1 < size ? index + 1 : 0;
        }

        diffuserIndex[d] = index;
        return;
    }

    for (std::size_t f = 0; f < frames;)
    {
        const auto run = std::min (frames - f, size - index);
        std::size_t i = 0;

        for (; i + 4 <= run; i += 4)
        {
            const auto x = Float4::load (in + f + i);
            const auto y = Float4::load (line + index + i) - coefficient * x;
            flushSubnormalLanes (x + coefficient * y).store (line + index + i);
            y.store (out + f + i);
        }

        for (; i < run; ++i)
            step (f + i, index + i);

        f += run;
        index = index + run < size ? index + run : 0;
    }

    diffuserIndex[d] = index;
}

namespace
{
constexpr std::array<float, Room::numRoomLines> lineInputGains = []
{
    std::array<float, Room::numRoomLines> gains{};
    for (std::size_t j = 0; j < gains.size(); ++j)
        gains[j] = Room::inputGain * Room::inputSign[j];
    return gains;
}();

} // namespace

// The network four lines to a register: lines 0..3 low, 4..7 high.
void runRoomNetworkFourLanes (const RoomNetworkBatch& b) noexcept
{
    auto dampLow = Float4::load (b.lineDamp), dampHigh = Float4::load (b.lineDamp + 4);
    const auto inputGainLow = Float4::load (b.inputGains), inputGainHigh = Float4::load (b.inputGains + 4);

    const auto column = b.column;
    const auto lineValues = [column] (const float* columns, std::size_t first)
    {
        return Float4::of (columns[first * column], columns[(first + 1) * column],
                           columns[(first + 2) * column], columns[(first + 3) * column]);
    };

    for (std::size_t f = 0; f < b.frames; ++f)
    {
        const auto dampingNow = Float4::splat (b.damping[f]);
        dampLow = dampLow + (lineValues (b.oldest + f, 0) - dampLow) * dampingNow;
        dampHigh = dampHigh + (lineValues (b.oldest + f, 4) - dampHigh) * dampingNow;

        // Every line's sum in the same order, m = 0..7, so the result does
        // not depend on how many lines are summed at once.
        auto low = Float4::splat (0.0f), high = Float4::splat (0.0f);
        const auto accumulate = [&low, &high, &b] (std::size_t m, Float4 value)
        {
            low = low + Float4::load (b.signs + 8 * m) * value;
            high = high + Float4::load (b.signs + 8 * m + 4) * value;
        };
        accumulate (0, dampLow.broadcast<0>());
        accumulate (1, dampLow.broadcast<1>());
        accumulate (2, dampLow.broadcast<2>());
        accumulate (3, dampLow.broadcast<3>());
        accumulate (4, dampHigh.broadcast<0>());
        accumulate (5, dampHigh.broadcast<1>());
        accumulate (6, dampHigh.broadcast<2>());
        accumulate (7, dampHigh.broadcast<3>());

        const auto input = Float4::of (b.inL[f], b.inR[f], b.inL[f], b.inR[f]);
        const auto scale = Float4::splat (b.scale);
        const auto* gains = b.gains + 8 * f;
        std::array<float, Room::numRoomLines> kept;
        flushSubnormalLanes (Float4::load (gains) * (scale * low) + inputGainLow * input).store (&kept[0]);
        flushSubnormalLanes (Float4::load (gains + 4) * (scale * high) + inputGainHigh * input)
            .store (&kept[4]);
        for (std::size_t j = 0; j < kept.size(); ++j)
            b.stored[j * column + f] = kept[j];

        std::array<float, Room::numRoomLines> out;
        dampLow.store (&out[0]);
        dampHigh.store (&out[4]);

        // The direct path: the room adds to the signal in place.
        b.left[f] = b.left[f] + b.wet[f] * (out[0] + out[2] - out[4] + out[6]);
        b.right[f] = b.right[f] + b.wet[f] * (out[1] - out[3] + out[5] + out[7]);
    }

    // Within a batch the damping state may pass through a subnormal; what it
    // keeps does not.
    flushSubnormalLanes (dampLow).store (b.lineDamp);
    flushSubnormalLanes (dampHigh).store (b.lineDamp + 4);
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

    // Every line is longer than a batch, so each frame's oldest value was
    // written before the batch began: the whole batch's reads come first and
    // its writes last, one stretch per line.
    alignas (32) std::array<PerFrame<float>, numRoomLines> oldest, stored;

    for (std::size_t j = 0; j < numRoomLines; ++j)
        forEachSlot (j, n,
                     [&oldest, j, line = roomLines[j].data()] (std::size_t f, std::size_t slot)
                     { oldest[j][f] = line[slot]; });

    RoomNetworkBatch network{};
    network.oldest = &oldest[0][0];
    network.stored = &stored[0][0];
    network.column = maxBatchFrames;
    network.lineDamp = lineDamp.data();
    network.damping = c.damping.data();
    network.gains = &c.gains[0][0];
    network.wet = c.wet.data();
    network.inL = inL.data();
    network.inR = inR.data();
    network.left = left;
    network.right = right;
    network.signs = &hadamardSigns[0][0];
    network.inputGains = lineInputGains.data();
    network.scale = hadamardScale;
    network.frames = n;
#if VORL_HAVE_AVX2_KERNELS
    // Turning columns into frames costs more than the wider lanes save on a
    // batch of a few frames.
    if (avx2KernelsAvailable() && n >= 8)
    {
        // It reads the columns eight frames at a time.
        const auto padded = (n + 7) / 8 * 8;
        for (auto& column : oldest)
            std::fill (column.begin() + (std::ptrdiff_t) n, column.begin() + (std::ptrdiff_t) padded, 0.0f);
        runRoomNetworkAvx2 (network);
    }
    else
#endif
        runRoomNetworkFourLanes (network);

    for (std::size_t j = 0; j < numRoomLines; ++j)
        forEachSlot (j, n,
                     [&stored, j, line = roomLines[j].data()] (std::size_t f, std::size_t slot)
                     { line[slot] = stored[j][f]; });

    for (std::size_t j = 0; j < numRoomLines; ++j)
    {
        const auto size = roomLines[j].size();
        lineIndex[j] = lineIndex[j] + n < size ? lineIndex[j] + n : lineIndex[j] + n - size;
    }
}

} // namespace vorl
