#pragma once

#include "effects/Stage.h"

#include <array>

namespace vorl
{

// The drive's Clean mode: the same blend of the signal with its scaled tanh
// as Classic, run at eight times the rate between elliptic half-band filters
// so that the harmonics above half the rate are filtered out instead of
// folding back, then brought back to the input's level and freed of the DC
// that the curve makes out of lopsided waveforms.
class CleanDrive
{
  public:
    // Output and input energies are followed over this time; the gain that
    // matches them moves no faster.
    static constexpr double levelSeconds = 0.05;
    static constexpr int levelChunkFrames = 32;
    static constexpr double dcBlockerHz = 5.0;
    // Bounds of the level gain, so that a near-silent stretch cannot push it far.
    static constexpr float minLevelGain = 1.0f / 32.0f;
    static constexpr float maxLevelGain = 4.0f;

    // One half-band stage's state: per all-pass section, its last input and
    // output in four lanes (left and right of the two polyphase branches),
    // and the odd branch's output held from the previous pair when decimating.
    template <int sections> struct HalfbandState
    {
        std::array<std::array<float, 4>, sections> lastIn{}, lastOut{};
        std::array<float, 4> held{};
    };

    struct View
    {
        float levelGain;
        double inputEnergy, outputEnergy;
    };

    void prepare (double sampleRate);
    void reset();

    // In place over the batch, with per frame the drive amount, the curve's
    // normalisation and the static make-up gain.
    void process (const Batch& batch, const PerFrame<float>& amount, const PerFrame<float>& norm,
                  const PerFrame<float>& makeup);

    View view() const { return {levelGain, inputEnergy, outputEnergy}; }

  private:
    // Takes a chunk's energies into the followed ones; the gain's step
    // per frame towards their ratio.
    float nextLevelStep (double inSum, double outSum, float gain);

    HalfbandState<3> up1, down1;
    HalfbandState<1> up2, down2, up3, down3;

    double sampleRate = 48000.0;
    double dcPole = 0.0;
    std::array<float, 2> dcLastIn{}, dcLastOut{};
    double levelFollow = 0.0;
    double inputEnergy = 0.0, outputEnergy = 0.0;
    double chunkIn = 0.0, chunkOut = 0.0;
    int chunkFrames = 0;
    float levelGain = 1.0f, levelStep = 0.0f;
};

} // namespace vorl
