#pragma once

#include "effects/Effects.h"
#include "engine/ManualLength.h"
#include "engine/Settings.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorl
{

// The capture and loop engine. Records the last 16 seconds of input with a
// 5 ms energy analysis, freezes the most recent stretch into a loop on a
// rising capture edge, plays it through the effect chain and mixes it with
// the dry signal. Recording goes on while a loop plays, so the next capture
// takes what was really played; the loop keeps its own copy of its region.
// process() allocates, locks and throws nothing.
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

    // Where a capture stands. A capture in CaptureMode::next first plays its
    // region through live (output as without a capture), then loops it.
    enum class Stage : std::int32_t
    {
        idle,
        livePass,
        looping
    };

    // A read-only look at the engine for the processor, the renderer,
    // benchmarks and tests. The values are a snapshot taken by view(); the
    // references follow the engine for as long as it lives.
    struct View
    {
        // Rate and sizes set by prepare().
        double sampleRate;
        std::int32_t historySize;
        std::int32_t hopSize;
        float dcCoefficient;

        // The history ring and its 5 ms energy analysis.
        const std::vector<float>& historyLeft;
        const std::vector<float>& historyRight;
        const std::vector<EnergyBin>& energyBins;
        std::int32_t writeIndex;
        std::int32_t recordedCount;
        std::uint64_t sampleCounter;
        std::int32_t binIndex;
        std::int32_t hopCount;

        // The captured loop and its voice. The region is copied from the
        // history into the loop's own buffer a bounded number of frames per
        // block; the first copiedFrames of it are there.
        const std::vector<float>& loopLeft;
        const std::vector<float>& loopRight;
        std::int32_t copiedFrames;
        std::int32_t loopStart;
        std::int32_t onsetOffset;
        std::int32_t playPosition;
        std::int32_t repeatCount; // repeats begun since the capture after its first
        double elapsedSamples;
        double sweepSamples;
        std::int32_t fadeOldLength;
        std::int32_t fadeRemaining;
        float heldLeft;
        float heldRight;

        // The capture's stage, and frames left before the first repeat of a live pass.
        Stage stage;
        std::int32_t livePassRemaining;

        // The capture edge, the loop gate and the mix smoother.
        bool lastCapture;
        float loopGain;
        float mixSmoothed;

        const Effects& effectChain;

      private:
        friend class Engine;
        explicit View (const Engine& engine) noexcept;
    };

    void prepare (double newSampleRate);
    void reset() noexcept;
    // A capture is a rising `capture` edge at the block's first frame (or a
    // `recapture`). A caller that schedules captures on a beat grid splits the
    // block at the grid line and, for that capture only, sets:
    //  - Settings::skipOnsetSearch (CaptureMode::last): the stretch ends at the
    //    line and the repeats start at its first frame, on the line;
    //  - Settings::captureLateFrames: the line was that many frames before the
    //    block (at most 60 ms). Next: the region starts on it from audio
    //    already recorded, and the first repeat one loop length after it.
    //    Last on a line: the stretch ends on it, the repeats as if begun there.
    void process (float* left, float* right, int numSamples, const Settings& settings) noexcept;

    // Lines up what the engine derives from its own count of frames (the 5 ms
    // analysis grid, the modulation phase) with frame `hostFrame` of a
    // host's timeline, when its transport starts or jumps there: the same
    // session then renders the same audio however long the engine ran
    // before. The history and a playing loop are left as they are.
    void alignToTimeline (std::int64_t hostFrame) noexcept;

    View view() const noexcept;

    // Frame `offset` of the captured region as the loop voice reads it, before
    // its fades and envelope: the part recorded before the last reset is silence.
    std::array<float, 2> regionFrame (std::int32_t offset) const noexcept;

    // Test-only hooks that set up states the settings cannot reach; nothing
    // else calls them. Both act on a running loop.
    //
    // Starts the repeat over at its first frame with a fresh crusher hold.
    void restartRepeatForTest() noexcept;
    // Makes the loop a fixed length that no longer contracts, read from the
    // start of its region, and restarts the repeat.
    void forceLoopLengthForTest (std::int32_t length) noexcept;

    // Status for hosts and the processor; only the engine writes it.
    bool isLooping = false;
    std::int32_t loopLength = 0;  // frames of the running repeat
    std::int32_t startLength = 0; // frames of the captured region, where a contraction starts
    std::int32_t endLength = 0;   // the length a contraction ends at

  private:
    // Values fixed once per block by the prologue and read by every frame.
    struct BlockValues;

    void startCapture (const Settings& settings, double tempo, double tighten) noexcept;
    void takeLengths (const Settings& settings, double tempo) noexcept;
    void startRepeats (const Settings& settings, double tighten, std::int32_t framesAgo) noexcept;
    void finishLivePass (const Settings& settings, double tighten) noexcept;
    void findOnset() noexcept;
    void handleContraction (const Settings& settings, BlockValues& block) noexcept;
    void stepLoopVoice (const Settings& settings, const BlockValues& block) noexcept;
    float envelopeRate() noexcept;
    std::array<float, 2> repeatSample (std::int32_t length, std::int32_t position, float rate) const noexcept;
    void endLoop() noexcept;
    void copyRegion (std::int32_t budget) noexcept;
    std::array<float, 2> readRegion (std::int32_t offset) const noexcept;
    void record (float inLeft, float inRight) noexcept;

    std::int32_t automaticLength() const noexcept;
    std::int32_t manualLength (double tighten) const noexcept;
    std::int32_t geometricLength (double fraction) const noexcept;
    std::int32_t wholeLength (double frames) const noexcept;
    double contractionProgress() const noexcept;

    double sampleRate = 48000.0;
    double elapsedSamples = 0.0;
    double sweepSamples = 1.0;
    std::int32_t historySize = 0;
    std::int32_t writeIndex = 0;
    std::int32_t recordedCount = 0;
    std::int32_t loopStart = 0;
    std::int32_t onsetOffset = 0;
    std::int32_t playPosition = 0;
    std::int32_t repeatCount = 0;
    std::int32_t holdCounter = 0;
    bool lastCapture = false;
    bool recapturePending = false;
    bool snapSmoothing = true;
    float loopGain = 0.0f;
    // How much of the chain is heard without the loop: 1 with tails, 0
    // without; the switch moves it in the gate's 5 ms ramps, so flipping it
    // while a tail rings does not cut the tail dead.
    float tailGain = 0.0f;
    float mixSmoothed = 1.0f;
    float outputGainSmoothed = 1.0f;
    float decaySmoothed = 1.0f;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    std::vector<float> historyLeft;
    std::vector<float> historyRight;
    std::vector<float> loopLeft;
    std::vector<float> loopRight;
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
    double hopEnergy = 0.0;
    std::int32_t fadeOldLength = 1;
    std::int32_t fadeOldPosition = 0;
    std::int32_t fadeRemaining = 0;
    std::int32_t fadeLength = 1;
    bool lastManualMode = false;

    // The manual rule, remembered between blocks.
    ManualLength manualLengthRule;

    // The envelope rate and the decay it was computed for (NaN: none yet).
    float envelopeRateDecay = std::numeric_limits<float>::quiet_NaN();
    float envelopeRateValue = 0.0f;

    // The crusher's levels and the crush they were computed for (NaN: none
    // yet): a short block would spend a good part of its time on the power.
    float crushLevelsCrush = std::numeric_limits<float>::quiet_NaN();
    float crushLevels = 65536.0f;

    // Per-frame smoothing coefficient and gate step, set by prepare.
    float frameSmoothing = 0.0f;
    float gateStep = 1.0f;

    // CaptureMode::next: frames of the region still to be recorded before the
    // first repeat (0 when no live pass runs), and whether the running repeat
    // is that first one, which joins the live pass without a fade-in.
    std::int32_t livePassRemaining = 0;
    bool joinsLivePass = false;

    // The region's stale beginning (recorded before the last reset) plays as
    // silence. The region is copied into the loop's buffer from its oldest
    // frame on, at least as many frames per block as the block records, so the
    // copy always stays ahead of the recording that overwrites the history;
    // frames not yet copied are read from the history, where they still are.
    std::int32_t staleFrames = 0;
    std::int32_t copiedFrames = 0;
};

} // namespace vorl
