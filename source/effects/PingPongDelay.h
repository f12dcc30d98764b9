#pragma once

#include "effects/Stage.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vorl
{

// Tempo-synced ping-pong delay: each line hears its own side plus part of
// the other line, through tanh so that the stored samples stay inside
// (-1, 1). The echoes come a half beat apart.
class PingPongDelay
{
  public:
    struct Controls
    {
        PerFrame<float> wet; // level of the echoes, 0 .. 0.5

        void holdFirst (int frames) { vorl::holdFirst (wet, frames); }
    };

    struct View
    {
        const std::array<std::vector<float>, 2>& delayLine;
        std::size_t delayWrite;
        double delaySamples;
    };

    void prepare (double newSampleRate);
    void reset();

    // A half beat at the tempo, within what the lines hold.
    void setTempo (double bpm);

    void process (float* yl, float* yr, int frames, const Controls& controls);

    View view() const { return {delayLine, delayWrite, delaySamples}; }

  private:
    double sampleRate = 48000.0;
    double delaySamples = 12000.0;
    std::array<std::vector<float>, 2> delayLine;
    std::size_t delayWrite = 0;
};

} // namespace vorl
