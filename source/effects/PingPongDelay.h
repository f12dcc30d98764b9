#pragma once

#include "effects/Stage.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vorl
{

// Tempo-synced ping-pong delay: each line hears its own side plus part of
// the other line, through tanh so that the stored samples stay inside
// (-1, 1). The echoes come a half beat apart. Reads the smoothed delay level.
class PingPongDelay
{
  public:
    static constexpr double lineSeconds = 1.1; // a half beat down to 27.3 BPM
    // Share of the other line each line hears.
    static constexpr float crossFeed = 0.38f;
    // Level of the echoes at full amount; the soak test's output bound adds it.
    static constexpr float wetShare = 0.5f;
    // What a tempo that is not a number becomes.
    static constexpr double fallbackBpm = 120.0;

    struct Controls
    {
        PerFrame<float> wet; // level of the echoes, 0 .. wetShare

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

    void fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed);
    void process (const Batch& batch, const Controls& controls);

    View view() const { return {delayLine, delayWrite, delaySamples}; }

  private:
    double sampleRate = 48000.0;
    double delaySamples = 12000.0;
    std::array<std::vector<float>, 2> delayLine;
    std::size_t delayWrite = 0;
};

} // namespace vorl
