#include "effects/Room.h"

#include "effects/Kernels.h"

#include <cmath>
#include <limits>

namespace vorl
{

namespace
{
// Nominal lengths in seconds. The allocated lengths (truncated, plus one)
// are what the gains are computed from.
constexpr std::array<double, Room::numRoomLines> roomLineSeconds{0.0311, 0.0373, 0.0419, 0.0437,
                                                                 0.0479, 0.0533, 0.0593, 0.0677};
constexpr std::array<double, Room::numDiffusers> diffuserSeconds{0.0047, 0.0073, 0.0113, 0.0179};

constexpr float diffuserCoefficient = 0.65f;
constexpr float roomInputGain = 0.18f;
constexpr float hadamardScale = 0.353553385f; // 1 / sqrt (8) as a float: keeps the mix orthonormal
constexpr std::array<float, Room::numRoomLines> roomInputSign{1.0f, 1.0f, -1.0f, -1.0f,
                                                              1.0f, 1.0f, -1.0f, -1.0f};

static_assert (Room::numRoomLines == hadamardSigns.size());
} // namespace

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
        roomLines[i].assign (static_cast<std::size_t> (sampleRate * roomLineSeconds[i]) + 1, 0.0f);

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

float Room::dampingFor (float roomTone)
{
    if (!(roomTone == roomToneKey))
    {
        roomToneKey = roomTone;
        damping =
            (float) (1.0 - std::exp (-twoPi * 1000.0 * std::pow (12.0, (double) roomTone) / sampleRate));
    }

    return damping;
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
        line[index] = x + diffuserCoefficient * y;
        out[f] = y;
        index = index + 1 < size ? index + 1 : 0;
    }

    diffuserIndex[d] = index;
}

void Room::process (const float* yl, const float* yr, float* left, float* right, int frames,
                    const Controls& c)
{
    const auto n = (std::size_t) frames;
    PerFrame<float> inL, inR;

    // Diffusers 1 and 3 on the left, 2 and 4 on the right.
    diffuse (0, yl, inL.data(), n);
    diffuse (1, yr, inR.data(), n);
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
    const auto inputGainLow = Float4::of (roomInputGain * roomInputSign[0], roomInputGain * roomInputSign[1],
                                          roomInputGain * roomInputSign[2], roomInputGain * roomInputSign[3]);
    const auto inputGainHigh =
        Float4::of (roomInputGain * roomInputSign[4], roomInputGain * roomInputSign[5],
                    roomInputGain * roomInputSign[6], roomInputGain * roomInputSign[7]);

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
        const auto storedLow = Float4::load (&c.gains[f][0]) * (scale * low) + inputGainLow * input;
        const auto storedHigh = Float4::load (&c.gains[f][4]) * (scale * high) + inputGainHigh * input;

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

        left[f] = yl[f] + c.wet[f] * (out[0] + out[2] - out[4] + out[6]);
        right[f] = yr[f] + c.wet[f] * (out[1] - out[3] + out[5] + out[7]);
    }

    dampLow.store (&lineDamp[0]);
    dampHigh.store (&lineDamp[4]);

    for (std::size_t j = 0; j < numRoomLines; ++j)
        lineIndex[j] = index[j];
}

} // namespace vorl
