#pragma once

#include "effects/Stage.h"

#include <array>

namespace vorl
{

// Four first-order allpasses per channel, no feedback, their break frequency
// swept between 200 and 1000 Hz by the shared oscillator (the right channel
// 0.15 cycle ahead), blended with the dry signal.
class Phaser
{
  public:
    static constexpr int numStages = 4;

    struct Controls
    {
        PerFrame<float> amount; // share of the allpassed signal, 0 .. 0.5

        void holdFirst (int frames) { vorl::holdFirst (amount, frames); }
    };

    struct View
    {
        const std::array<std::array<float, numStages>, 2>& phaserState;
    };

    void prepare (double newSampleRate);
    void reset();
    void process (float* yl, float* yr, int frames, const Modulation& modulation, const Controls& controls);

    View view() const { return {phaserState}; }

  private:
    double sampleRate = 48000.0;
    std::array<std::array<float, numStages>, 2> phaserState{};
};

} // namespace vorl
