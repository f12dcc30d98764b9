#pragma once

#include "effects/Chorus.h"
#include "effects/Drive.h"
#include "effects/EffectSettings.h"
#include "effects/Filter.h"
#include "effects/Phaser.h"
#include "effects/PingPongDelay.h"
#include "effects/Room.h"
#include "effects/SmoothedControls.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

namespace vorl
{

// The stereo effect chain applied to the loop signal, its stages in the order
// they run. Adding a stage is its own files and one type here.
using EffectStages = std::tuple<Filter, Drive, Chorus, Phaser, PingPongDelay, Room>;

// The chain runs each stage over a batch of frames before the next. It owns
// the control smoothers and the modulation oscillator that chorus and phaser
// share; each stage owns its own state and buffers. Only prepare allocates.
class Effects
{
  public:
    using Controls = SmoothedControls;

    static constexpr int numRoomLines = Room::numRoomLines;
    static constexpr int numDiffusers = Room::numDiffusers;

    // The shared modulation oscillator's rate.
    static constexpr double lfoHz = 0.35;

    // Below this peak (-100 dBFS) the chain's output counts as silence.
    static constexpr float restLevel = 1.0e-5f;
    // Longest a sound takes from the chain's input to its output: through
    // the chorus, the delay's longest echo and the room's diffusers and
    // longest line. Output that stays quiet this long has shown everything
    // the lines hold.
    static constexpr double quietSecondsToRest = Chorus::lineSeconds + PingPongDelay::lineSeconds +
                                                 Room::diffuserSeconds[0] + Room::diffuserSeconds[1] +
                                                 Room::diffuserSeconds[2] + Room::diffuserSeconds[3] +
                                                 Room::lineSeconds[Room::numRoomLines - 1];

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
        const EffectStages& stages;
        bool resting;             // processOrRest computes nothing until input comes
        std::int32_t quietFrames; // frames of silent input and quiet output in a row

        // One stage's own view: view().stage<Phaser>().phaserState.
        template <typename S> auto stage() const { return std::get<S> (stages).view(); }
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

    // As process, for a chain whose echoes and room ring on after the loop
    // has gone. Once its input has been silent and its output below
    // restLevel for quietSecondsToRest, nothing it holds can be heard: it
    // rests, writing silence and moving only its oscillator, until input
    // comes or the delay or room amount rises (a rise would bring up what the
    // lines still hold). Every frame rests or runs whatever the blocks are.
    void processOrRest (float* left, float* right, int numFrames);

    View view() const;

    // Memory the stages' lines hold, for the cost of an instance.
    std::size_t bufferBytes() const;

    // Test hooks: jump every smoother to its target, so that a test sees the
    // settled chain from the first frame on; set the oscillator's phase.
    void settleForTest();
    void setLfoPhaseForTest (double phase) { lfoPhase = phase; }

  private:
    static constexpr std::size_t numStages = std::tuple_size_v<EffectStages>;
    using StageIndices = std::make_index_sequence<numStages>;

    // A stage's per-frame controls, left uninitialised: a tuple would
    // zero every element on each batch, and fill writes what is read.
    template <typename Controls> struct Unset
    {
        Unset() {}
        Controls values;
    };

    template <typename Stages> struct ControlsOf;
    template <typename... S> struct ControlsOf<std::tuple<S...>>
    {
        using type = std::tuple<Unset<typename S::Controls>...>;
    };
    using StageControls = typename ControlsOf<EffectStages>::type;

    template <typename Fn, std::size_t... I> void forEachStage (Fn&& fn, std::index_sequence<I...>)
    {
        (fn (std::get<I> (stages), std::integral_constant<std::size_t, I>{}), ...);
    }

    void processBatch (float* left, float* right, int numFrames);
    void silenceStages();
    bool smoothersSettled() const;
    void advancePhase();
    void advanceOscillator (PerFrame<double>& sines, PerFrame<double>& cosines, std::size_t n);
    void rest (int numFrames);
    void runUntilQuiet (float* left, float* right, int numFrames);

    double sampleRate = 48000.0;
    bool prepared = false;
    double lfoPhase = 0.0;
    float smoothing = 0.002f;
    Controls target;
    Controls current;

    EffectStages stages;

    // The last batch's controls. While every smoother sits settled and
    // nothing has set current, target or the smoothing since, they still
    // hold (on their first heldFrames frames) and are not filled again.
    StageControls controls;
    int heldFrames = 0;
    bool controlsMoved = true;

    // Per stage that reads the modulation: sine and cosine of its right
    // channel's offset, set in prepare.
    std::array<double, numStages> rightOffsetSin{}, rightOffsetCos{};

    // configure's own transcendental work, kept while its inputs stay: the
    // room gains depend on roomTime, the smoothing coefficient on the rate.
    float roomTimeKey = 0.0f;
    double smoothingRate = 0.0;

    // The last settings and tempo configure took; valid while configured.
    EffectSettings lastSettings;
    double lastBpm = 0.0;
    bool configured = false;

    // The oscillator's sine and cosine, advanced by a rotation and
    // re-anchored on the phase itself every few hundred frames, after a wrap
    // and whenever the phase was set from outside.
    double oscillatorPhase = -1.0;
    double oscillatorSin = 0.0, oscillatorCos = 1.0;
    double rotationSin = 0.0, rotationCos = 1.0;
    double rotationRate = 0.0;
    int framesToAnchor = 0;

    // processOrRest's watch over its own silence; the amounts are the
    // delay and room targets it last saw.
    std::int32_t framesToRest = 1;
    std::int32_t quietFrames = 0;
    bool resting = false;
    float watchedDelay = 0.0f;
    float watchedRoom = 0.0f;
};

} // namespace vorl
