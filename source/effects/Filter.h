#pragma once

#include "effects/Stage.h"

#include <array>

namespace vorl
{

// 12 dB/octave state-variable filter (trapezoidal integration) with low-pass,
// high-pass and band-pass outputs mixed by the mode weights, both channels in
// double precision.
class Filter
{
  public:
    struct Controls
    {
        PerFrame<double> a1, a2, a3, k, opening;
        PerFrame<double> lowWeight, highWeight, bandWeight;

        void holdFirst (int frames);
    };

    struct View
    {
        const std::array<double, 2>& filterState1;
        const std::array<double, 2>& filterState2;
    };

    static constexpr float maxCutoff = 20000.0f;

    void prepare (double newSampleRate);
    void reset();

    // Recomputes the coefficients when cutoff or resonance differ from the
    // last call, with the same expressions, so that a settled knob costs
    // nothing per frame.
    void tune (float cutoff, float resonance);

    // Frame f of a batch gets the coefficients of the last tune.
    void writeCoefficients (Controls& controls, std::size_t f) const;

    // Filters frames of left and right into yl and yr.
    void process (const float* left, const float* right, float* yl, float* yr, int frames,
                  const Controls& controls);

    View view() const { return {filterState1, filterState2}; }

  private:
    double sampleRate = 48000.0;
    std::array<double, 2> filterState1{};
    std::array<double, 2> filterState2{};

    // NaN keys force the next computation.
    float cutoffKey = 0.0f;
    float resonanceKey = 0.0f;
    double g = 0.0, k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double lowPassOpening = 0.0;
};

} // namespace vorl
