#pragma once

#include "effects/Stage.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vorl
{

// Stereo room reverb: two allpass diffusers per side feed a feedback
// network of eight damped delay lines mixed by a Hadamard matrix.
class Room
{
  public:
    static constexpr int numRoomLines = 8;
    static constexpr int numDiffusers = 4;

    using LineGains = std::array<float, numRoomLines>;

    struct Controls
    {
        PerFrame<float> wet;     // level of the room, 0 .. 0.35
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

    // The damping coefficient for a tone, recomputed only when it changes.
    float dampingFor (float roomTone);

    // Each line's feedback gain, so that every path through the network
    // loses 60 dB in roomTime seconds whatever the line's length.
    LineGains gainsFor (float roomTime) const;

    // Adds the room to yl and yr and writes the result to left and right.
    void process (const float* yl, const float* yr, float* left, float* right, int frames,
                  const Controls& controls);

    View view() const { return {roomLines, diffuser, diffuserIndex, lineIndex, lineDamp}; }

  private:
    void diffuse (std::size_t d, const float* in, float* out, std::size_t frames);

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
