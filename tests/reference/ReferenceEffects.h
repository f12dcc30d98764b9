#pragma once

#include "effects/EffectSettings.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vorl::reference
{

// The straightforward effect chain, as first written: every coefficient
// recomputed per frame with the standard library, one frame and one channel
// at a time. Kept as the yardstick that the optimised vorl::Effects must
// reproduce; it reads the stages' named constants, so that retuning a stage
// is one edit in the stage's header.
class Effects
{
  public:
    // The eight smoothed controls, in the order the smoother walks them.
    struct Controls
    {
        float cutoff = 20000.0f;
        float drive = 0.0f;
        float chorus = 0.0f;
        float phaser = 0.0f;
        float delay = 0.0f;
        float room = 0.0f;
        float resonance = 0.0f;
        float roomTone = 0.5f;
    };

    static constexpr int numRoomLines = 8;
    static constexpr int numDiffusers = 4;

    Effects() = default;
    Effects (const Effects&) = delete;
    Effects& operator= (const Effects&) = delete;

    void prepare (double newSampleRate);
    void reset();
    void configure (const EffectSettings& settings, double bpm);
    void process (std::array<float, 2>& frame);

    // State, public so that the engine's owner and the tests can inspect it.
    double sampleRate = 48000.0;
    double lfoPhase = 0.0;
    double delaySamples = 12000.0;
    float smoothing = 0.002f;
    Controls target;
    Controls current;
    std::array<float, 3> modeGain{1.0f, 0.0f, 0.0f};
    std::array<float, 3> modeTarget{1.0f, 0.0f, 0.0f};
    std::array<float, numRoomLines> lineGain{};
    std::array<float, numRoomLines> lineGainTarget{};
    std::array<std::vector<float>, 2> delayLine;
    std::array<std::vector<float>, 2> chorusLine;
    std::array<std::vector<float>, numRoomLines> roomLines;
    std::array<std::vector<float>, numDiffusers> diffuser;
    std::array<std::size_t, numDiffusers> diffuserIndex{};
    std::size_t delayWrite = 0;
    std::size_t chorusWrite = 0;
    std::array<std::size_t, numRoomLines> lineIndex{};
    std::array<float, numRoomLines> lineDamp{};
    std::array<double, 2> filterState1{};
    std::array<double, 2> filterState2{};
    std::array<std::array<float, 4>, 2> phaserState{};
};

} // namespace vorl::reference
