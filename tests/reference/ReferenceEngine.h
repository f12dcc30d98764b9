#pragma once

#include "engine/Settings.h"
#include "reference/ReferenceEffects.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vorl::reference
{

// The straightforward capture and loop engine, as first written, driving the
// straightforward effect chain. Kept as the yardstick that the optimised
// vorl::Engine must reproduce.
class Engine
{
  public:
    // One completed 5 ms analysis hop of recorded input.
    struct EnergyBin
    {
        std::uint64_t endCount = 0;  // recorded-sample count after the hop; 0 = empty
        std::int32_t startIndex = 0; // history index of the hop's first frame
        float energy = 0.0f;         // mean of (L*L + R*R) / 2 over the hop
    };

    void prepare (double newSampleRate);
    void reset() noexcept;
    void process (float* left, float* right, int numSamples, const Settings& settings) noexcept;

    double sampleRate = 48000.0;
    double elapsedSamples = 0.0;
    double sweepSamples = 1.0;
    std::int32_t historySize = 0;
    std::int32_t writeIndex = 0;
    std::int32_t recordedCount = 0;
    std::int32_t loopStart = 0;
    std::int32_t loopLength = 0;
    std::int32_t startLength = 0;
    std::int32_t endLength = 0;
    std::int32_t playPosition = 0;
    std::int32_t holdCounter = 0;
    bool isLooping = false;
    bool lastCapture = false;
    bool snapSmoothing = true;
    float loopGain = 0.0f;
    float mixSmoothed = 1.0f;
    float outputGainSmoothed = 1.0f;
    float decaySmoothed = 1.0f;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    std::vector<float> historyLeft;
    std::vector<float> historyRight;
    Effects effectChain;
    float dcInLeft = 0.0f;
    float dcInRight = 0.0f;
    float dcOutLeft = 0.0f;
    float dcOutRight = 0.0f;
    float dcCoefficient = 0.998f;
    std::vector<EnergyBin> energyBins;
    std::uint64_t sampleCounter = 0;
    std::int32_t hopSize = 1;
    std::int32_t binIndex = 0;
    std::int32_t hopCount = 0;
    std::int32_t hopStart = 0;
    std::int32_t onsetOffset = 0;
    double hopEnergy = 0.0;
    std::int32_t fadeOldLength = 1;
    std::int32_t fadeOldPosition = 0;
    std::int32_t fadeRemaining = 0;
    std::int32_t fadeLength = 1;
    bool lastManualMode = false;

  private:
    // Values fixed once per block by the prologue and read by every frame.
    struct BlockValues;

    void capture (const Settings& settings, double tempo, double tighten) noexcept;
    void findOnset() noexcept;
    void handleContraction (const Settings& settings, BlockValues& block) noexcept;
    void stepLoopVoice (const Settings& settings, const BlockValues& block) noexcept;
    float envelopeRate() const noexcept;
    std::array<float, 2> repeatSample (std::int32_t length, std::int32_t position, float rate) const noexcept;
    void endLoop() noexcept;
    void record (float inLeft, float inRight) noexcept;

    std::int32_t automaticLength() const noexcept;
    std::int32_t manualLength (double tighten) const noexcept;
    std::int32_t geometricLength (double fraction) const noexcept;
    double contractionProgress() const noexcept;
};

} // namespace vorl::reference
