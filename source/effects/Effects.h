#pragma once

#include "engine/Settings.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vorl
{

// The stereo effect chain applied to the loop signal, one frame at a time:
// filter -> drive -> chorus -> phaser per channel, then ping-pong delay and
// room reverb. Only prepare allocates.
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

    // The same as process on each frame in turn, in place; left and right
    // must not overlap. Runs of frames let the stages overlap their work.
    void process (float* left, float* right, int numFrames);

    // State, public so that the engine's owner and the tests can inspect it.
    double sampleRate = 48000.0;
    double lfoPhase = 0.0;
    double delaySamples = 12000.0;
    float smoothing = 0.002f;
    Controls target;
    Controls current;
    std::array<float, 3> modeGain { 1.0f, 0.0f, 0.0f };
    std::array<float, 3> modeTarget { 1.0f, 0.0f, 0.0f };
    std::array<float, numRoomLines> lineGain {};
    std::array<float, numRoomLines> lineGainTarget {};
    std::array<std::vector<float>, 2> delayLine;
    std::array<std::vector<float>, 2> chorusLine;
    std::array<std::vector<float>, numRoomLines> roomLines;
    std::array<std::vector<float>, numDiffusers> diffuser;
    std::array<std::size_t, numDiffusers> diffuserIndex {};
    std::size_t delayWrite = 0;
    std::size_t chorusWrite = 0;
    std::array<std::size_t, numRoomLines> lineIndex {};
    std::array<float, numRoomLines> lineDamp {};
    std::array<double, 2> filterState1 {};
    std::array<double, 2> filterState2 {};
    std::array<std::array<float, 4>, 2> phaserState {};

private:
    static constexpr int maxBatchFrames = 32;

    void processBatch (float* left, float* right, int numFrames);
    void updateCoefficients();
    void advanceOscillator();

    // Coefficients that depend only on smoothed values are recomputed when one
    // of those values changes, with the same expressions, so that a settled
    // knob costs nothing per frame and the result stays the same. A key that
    // is NaN forces the next computation.
    float filterCutoffKey = 0.0f;
    float filterResonanceKey = 0.0f;
    double filterG = 0.0, filterK = 0.0, filterA1 = 0.0, filterA2 = 0.0, filterA3 = 0.0;
    double lowPassOpening = 0.0;
    float driveKey = 0.0f;
    float driveNorm = 1.0f;
    float roomToneKey = 0.0f;
    float roomDamping = 0.0f;

    // configure's own transcendental work, kept while its inputs stay: the
    // room gains depend on roomTime and the line lengths, the smoothing
    // coefficient on the rate.
    float roomTimeKey = 0.0f;
    double smoothingRate = 0.0;

    // The oscillator's sine and cosine, advanced by a rotation and
    // re-anchored on the phase itself every few hundred frames, after a wrap
    // and whenever the phase was set from outside.
    double oscillatorPhase = -1.0;
    double oscillatorSin = 0.0, oscillatorCos = 1.0;
    double rotationSin = 0.0, rotationCos = 1.0;
    double rotationRate = 0.0;
    int framesToAnchor = 0;
};

} // namespace vorl
