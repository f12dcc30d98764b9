#pragma once

#include "effects/Chorus.h"
#include "effects/Drive.h"
#include "effects/Filter.h"
#include "effects/Phaser.h"
#include "effects/PingPongDelay.h"
#include "effects/Room.h"
#include "engine/Settings.h"

#include <array>
#include <cstddef>

namespace vorl
{

// The stereo effect chain applied to the loop signal: filter -> drive ->
// chorus -> phaser per channel, then ping-pong delay and room reverb. The
// chain owns the control smoothers and the modulation oscillator that chorus
// and phaser share; each stage owns its own state and buffers. Only prepare
// allocates.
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

    static constexpr int numRoomLines = Room::numRoomLines;
    static constexpr int numDiffusers = Room::numDiffusers;

    // A read-only look at the chain's state, for its owner and the tests.
    struct View
    {
        double sampleRate;
        double lfoPhase;
        float smoothing;
        const Controls& target;
        const Controls& current;
        const std::array<float, 3>& modeGain;
        const std::array<float, 3>& modeTarget;
        const Room::LineGains& lineGain;
        const Room::LineGains& lineGainTarget;
        Filter::View filter;
        Chorus::View chorus;
        Phaser::View phaser;
        PingPongDelay::View delay;
        Room::View room;
    };

    Effects() = default;
    Effects (const Effects&) = delete;
    Effects& operator= (const Effects&) = delete;

    void prepare (double newSampleRate);
    void reset();
    void configure (const EffectSettings& settings, double bpm);
    void process (std::array<float, 2>& frame);

    // Sets the modulation oscillator to the phase it has at `hostFrame` of a
    // timeline that started at phase 0, so that a host's bounce does not
    // depend on how long the chain ran before.
    void alignOscillator (std::int64_t hostFrame);

    // The same as process on each frame in turn, in place; left and right
    // must not overlap. Runs of frames let the stages overlap their work.
    void process (float* left, float* right, int numFrames);

    View view() const;

    // Memory the stages' lines hold, for the cost of an instance.
    std::size_t bufferBytes() const;

    // Test hooks: jump every smoother to its target, so that a test sees the
    // settled chain from the first frame on; set the oscillator's phase.
    void settleForTest();
    void setLfoPhaseForTest (double phase) { lfoPhase = phase; }

  private:
    void processBatch (float* left, float* right, int numFrames);
    void silenceStages();
    bool smoothersSettled() const;
    void advanceOscillator();

    double sampleRate = 48000.0;
    double lfoPhase = 0.0;
    float smoothing = 0.002f;
    Controls target;
    Controls current;
    std::array<float, 3> modeGain{1.0f, 0.0f, 0.0f};
    std::array<float, 3> modeTarget{1.0f, 0.0f, 0.0f};
    Room::LineGains lineGain{};
    Room::LineGains lineGainTarget{};

    Filter filter;
    Drive drive;
    Chorus chorus;
    Phaser phaser;
    PingPongDelay delay;
    Room room;

    // configure's own transcendental work, kept while its inputs stay: the
    // room gains depend on roomTime, the smoothing coefficient on the rate.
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
