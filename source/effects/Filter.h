#pragma once

#include "effects/Stage.h"

#include <array>

namespace vorl
{

// 12 dB/octave state-variable filter (trapezoidal integration) with low-pass,
// high-pass and band-pass outputs mixed by the mode weights, both channels in
// double precision. Reads the smoothed cutoff, resonance and mode gains.
class Filter
{
  public:
    static constexpr float minCutoff = 20.0f; // Hz
    static constexpr float maxCutoff = 20000.0f;
    // Cutoffs above this share of the rate are held there, where tan (pi fc / sr) is still tame.
    static constexpr double maxCutoffShare = 0.45;
    // The low-pass fades out over this many Hz below maxCutoff, so that the
    // top of the range is an exact bypass.
    static constexpr float bypassFadeHz = 500.0f;
    // q = minQ + resonanceQ * resonance^2: from Butterworth up to 8.
    static constexpr double minQ = 0.70710678;
    static constexpr double resonanceQ = 7.29289322;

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

    void prepare (double newSampleRate);
    void reset();

    // Frame f's coefficients and mode weights. The coefficients are
    // recomputed only when cutoff or resonance differ from the last frame, so
    // that a settled knob costs nothing per frame.
    void fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed);

    void process (const Batch& batch, const Controls& controls);

    View view() const { return {filterState1, filterState2}; }

  private:
    void tune (float cutoff, float resonance);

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
