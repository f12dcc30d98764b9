#pragma once

#include "effects/SmoothedControls.h"
#include "effects/Stage.h"

#include <array>
#include <cstddef>
#include <tuple>
#include <vector>

namespace vorl
{

// Stereo room reverb: two allpass diffusers per side feed a feedback
// network of eight damped delay lines mixed by a Hadamard matrix. Reads the
// smoothed room level, tone and line gains; its configure step sets the
// gains' targets from the room time.
class Room
{
  public:
    static constexpr int numRoomLines = 8;
    static constexpr int numDiffusers = 4;

    using LineGains = RoomLineGains;
    static_assert (std::tuple_size_v<LineGains> == numRoomLines);

    // Nominal lengths in seconds. The allocated lengths (truncated, plus one)
    // are what the gains are computed from.
    static constexpr std::array<double, numRoomLines> lineSeconds{0.0311, 0.0373, 0.0419, 0.0437,
                                                                  0.0479, 0.0533, 0.0593, 0.0677};
    static constexpr std::array<double, numDiffusers> diffuserSeconds{0.0047, 0.0073, 0.0113, 0.0179};

    static constexpr float diffuserCoefficient = 0.65f;
    static constexpr float inputGain = 0.18f;
    // Each line's input sign: the two sides enter with alternating polarity.
    static constexpr std::array<float, numRoomLines> inputSign{1.0f, 1.0f, -1.0f, -1.0f,
                                                               1.0f, 1.0f, -1.0f, -1.0f};
    static constexpr float hadamardScale = 0.353553385f; // 1 / sqrt (8) as a float: keeps the mix orthonormal
    // Level of the four-line output taps at full amount; the soak test's
    // output bound was computed with it.
    static constexpr float tapGain = 0.35f;

    // The lines' damping low-pass sits at toneBaseHz * toneRatio^tone.
    static constexpr double toneBaseHz = 1000.0;
    static constexpr double toneRatio = 12.0;
    static constexpr float neutralTone = 0.5f;

    // Seconds to fall by 60 dB: the range and what a value that is not a number becomes.
    static constexpr float minTime = 0.3f;
    static constexpr float maxTime = 6.0f;
    static constexpr float defaultTime = 1.8f;
    // The line gains before the first room time arrives.
    static constexpr float initialLineGain = 0.7f;

    struct Controls
    {
        PerFrame<float> wet;     // level of the room, 0 .. tapGain
        PerFrame<float> damping; // one-pole coefficient of each line's damping
        PerFrame<LineGains> gains;

        void holdFirst (int frames);
    };

    struct View
    {
        const std::array<std::vector<float>, numRoomLines>& roomLines;
        const std::array<std::vector<float>, numDiffusers>& diffuser;
        const std::array<std::size_t, numDiffusers>& diffuserIndex;
        const std::array<std::size_t, numRoomLines>& lineIndex;
        const std::array<float, numRoomLines>& lineDamp;
    };

    void prepare (double newSampleRate);
    void reset();

    // The damping coefficient is recomputed only when the tone changes.
    void fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed);

    // Each line's feedback gain, so that every path through the network
    // loses 60 dB in roomTime seconds whatever the line's length.
    LineGains gainsFor (float roomTime) const;

    // Adds the room to both channels.
    void process (const Batch& batch, const Controls& controls);

    View view() const { return {roomLines, diffuser, diffuserIndex, lineIndex, lineDamp}; }

  private:
    void diffuse (std::size_t d, const float* in, float* out, std::size_t frames);
    template <typename Visit> void forEachSlot (std::size_t j, std::size_t n, Visit&& visit) const;

    double sampleRate = 48000.0;
    std::array<std::vector<float>, numRoomLines> roomLines;
    std::array<std::vector<float>, numDiffusers> diffuser;
    std::array<std::size_t, numDiffusers> diffuserIndex{};
    std::array<std::size_t, numRoomLines> lineIndex{};
    std::array<float, numRoomLines> lineDamp{};

    float roomToneKey = 0.0f; // NaN forces the next computation
    float damping = 0.0f;
};

} // namespace vorl
