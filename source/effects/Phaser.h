#pragma once

#include "effects/Stage.h"

#include <array>

namespace vorl
{

// Four first-order allpasses per channel, no feedback, their break frequency
// swept around sweepCentreHz by +- sweepDepthHz by the shared oscillator,
// blended with the dry signal. Reads the smoothed phaser amount and the
// modulation.
//
// The sweep's top at the lowest rate must stay inside the tangent kernel's
// accurate range (checked in Phaser.cpp), and the soak test computes its
// output bound from the sweep and the wet share.
class Phaser
{
  public:
    static constexpr int numStages = 4;
    static constexpr double sweepCentreHz = 600.0;
    static constexpr double sweepDepthHz = 400.0;
    // Share of the allpassed signal at full amount.
    static constexpr float wetShare = 0.5f;
    // The right channel's sweep runs this far ahead of the left's.
    static constexpr double rightOffsetCycles = 0.15;

    static constexpr double lowestSweepHz = sweepCentreHz - sweepDepthHz;
    static constexpr double highestSweepHz = sweepCentreHz + sweepDepthHz;

    struct Controls
    {
        PerFrame<float> amount; // share of the allpassed signal, 0 .. wetShare

        void holdFirst (int frames) { vorl::holdFirst (amount, frames); }
    };

    struct View
    {
        const std::array<std::array<float, numStages>, 2>& phaserState;
    };

    void prepare (double newSampleRate);
    void reset();
    void fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed);
    // The batch's modulation, before any stage runs; process uses what it
    // computed from it.
    void takeModulation (const PerFrame<double>& modulationLeft, const PerFrame<double>& modulationRight,
                         int frames);
    void process (const Batch& batch, const Controls& controls);

    View view() const { return {phaserState}; }

  private:
    double sampleRate = 48000.0;
    std::array<std::array<float, numStages>, 2> phaserState{};
    // The allpass coefficient of each frame of the batch, left and right interleaved.
    std::array<float, 2 * maxBatchFrames> coefficients{};
};

} // namespace vorl
