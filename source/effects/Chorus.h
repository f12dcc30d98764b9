#pragma once

#include "effects/Stage.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vorl
{

// One modulated voice per channel: a delay of baseDelaySeconds +-
// depthSeconds swept by the shared oscillator, blended with the dry signal.
// Reads the smoothed chorus amount and the modulation.
class Chorus
{
  public:
    static constexpr double baseDelaySeconds = 0.014;
    static constexpr double depthSeconds = 0.004;
    // The line holds the longest delay with room to spare; base + depth must stay below it.
    static constexpr double lineSeconds = 0.05;
    // Share of the delayed voice at full amount.
    static constexpr float wetShare = 0.35f;
    // The right channel's sweep runs this far ahead of the left's.
    static constexpr double rightOffsetCycles = 0.25;

    static_assert (baseDelaySeconds - depthSeconds > 0.0 && baseDelaySeconds + depthSeconds < lineSeconds);

    struct Controls
    {
        PerFrame<float> amount; // share of the delayed voice, 0 .. wetShare

        void holdFirst (int frames) { vorl::holdFirst (amount, frames); }
    };

    struct View
    {
        const std::array<std::vector<float>, 2>& chorusLine;
        std::size_t chorusWrite;
    };

    void prepare (double newSampleRate);
    void reset();
    void fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed);
    void process (const Batch& batch, const Controls& controls);

    View view() const { return {chorusLine, chorusWrite}; }

  private:
    // Below this many frames the frame-by-frame loop is the cheaper one.
    static constexpr int minVectorFrames = 8;

    void processWritesFirst (const Batch& batch, const Controls& controls);

    double sampleRate = 48000.0;
    bool writesMayGoFirst = false;
    std::array<std::vector<float>, 2> chorusLine;
    std::size_t chorusWrite = 0;
};

} // namespace vorl
