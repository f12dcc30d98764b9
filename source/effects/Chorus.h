#pragma once

#include "effects/Stage.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vorl
{

// One modulated voice per channel: a 14 ms +- 4 ms delay swept by the shared
// oscillator, the right channel a quarter cycle ahead.
class Chorus
{
  public:
    struct Controls
    {
        PerFrame<float> amount; // share of the delayed voice, 0 .. 0.35

        void holdFirst (int frames) { vorl::holdFirst (amount, frames); }
    };

    struct View
    {
        const std::array<std::vector<float>, 2>& chorusLine;
        std::size_t chorusWrite;
    };

    void prepare (double newSampleRate);
    void reset();
    void process (float* yl, float* yr, int frames, const Modulation& modulation, const Controls& controls);

    View view() const { return {chorusLine, chorusWrite}; }

  private:
    double sampleRate = 48000.0;
    std::array<std::vector<float>, 2> chorusLine;
    std::size_t chorusWrite = 0;
};

} // namespace vorl
