#pragma once

#include "engine/Engine.h"
#include "params/FactoryPresets.h"
#include "plugin/CaptureGrid.h"
#include "plugin/CaptureHoldOff.h"
#include "plugin/CrushGlide.h"
#include "plugin/LoopPicture.h"
#include "plugin/MidiCapture.h"
#include "plugin/Parameters.h"
#include "plugin/StateSafety.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

// The plug-in's processor: turns the parameters into one engine settings
// record per block, runs the engine, publishes display values for the editor
// and saves and restores the state.
class VorlProcessor : public juce::AudioProcessor
{
  public:
    VorlProcessor();
    ~VorlProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    using Values = std::array<float, vorl::params::count>;

    // The settings record raw parameter values (in table order) ask for;
    // `hostBpm` is the tempo the play head reported last, if it ever did.
    // Its capture is the switch as it reads: the hold-off is applied after.
    static vorl::Settings makeSettings (const Values& values, std::optional<double> hostBpm);

    // The engine as the last block left it, for displays, the renderer and
    // tests; only the audio thread changes it.
    const vorl::Engine& engineForDisplay() const { return engine; }

    // The running loop as the editor draws it, published after every block.
    const LoopPicture& loopPicture() const { return picture; }

    bool captureHeldOffForTest() const { return captureHoldOff.isHeld(); }
    void holdOffCaptureForTest() { captureHoldOff.hold(); }

    juce::AudioProcessorValueTreeState parameters;
    std::atomic<float> displayBpm{120.0f};
    std::atomic<float> loopLengthMs{0.0f};
    // Whether displayBpm is the host's tempo (host on, and a tempo reported)
    // rather than MANUAL BPM.
    std::atomic<bool> tempoFromHost{false};
    // How far the loop has contracted on its own, 0 to 1; -1 unless a loop
    // plays in automatic mode.
    std::atomic<float> contractionProgress{-1.0f};
    // The length of the stretch a capture in mode Next plays through live
    // before it loops, in ms; 0 when none is playing.
    std::atomic<float> livePassMs{0.0f};
    std::atomic<float> uiScale{0.9f};
    std::atomic<bool> resetRequested{false};

    // True while played notes (or the sustain pedal) hold the loop; the
    // editor's button reads RELEASE then, and clicking it sets
    // midiReleaseRequested, which lets go of every held note at the next block.
    std::atomic<bool> midiHoldsLoop{false};
    std::atomic<bool> midiReleaseRequested{false};

    // With a quantize grid: a capture (or a note's restart) or a release is
    // armed and waits for the next line.
    std::atomic<bool> captureArmed{false};
    std::atomic<bool> releaseArmed{false};

    // Empty once a saved state loads; else "Saved state not loaded: ..." with
    // the reason the last one offered was refused.
    juce::String stateStatus() const;

    // The factory preset loaded last (as a program, or with a saved state
    // that names one): "Default" in a new instance, empty after a state
    // saved without one.
    juce::String presetName() const;
    // True when a parameter a preset sets has left the loaded preset's value.
    bool presetModified() const;

  private:
    std::optional<juce::AudioPlayHead::PositionInfo> hostPosition() const;
    void followTransport (const std::optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples);
    void announceValuesToHost();
    static std::optional<double>
    gridPosition (const std::optional<juce::AudioPlayHead::PositionInfo>& position);
    static double gridTempo (const std::optional<juce::AudioPlayHead::PositionInfo>& position,
                             double loopTempo);

    vorl::Engine engine;
    LoopPicture picture;
    CaptureHoldOff captureHoldOff;
    CrushGlide crushGlide;
    CaptureGrid captureGrid;

    // The play head's latest tempo as reported (not yet clamped); audio
    // thread only.
    std::optional<double> lastHostBpm;

    MidiCapture midiCapture;
    vorl::state::LoadReport stateReport;

    // The host frame the next block starts at while the host's transport
    // plays; empty while it is stopped or has never reported.
    std::optional<std::int64_t> nextHostFrame;

    std::array<std::atomic<float>*, vorl::params::count> raw{};

    // Message thread and the host's state calls only; never the audio thread.
    juce::CriticalSection presetLock;
    juce::String loadedPreset{vorl::params::factoryPresets[0].name}; // a new instance holds the defaults

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlProcessor)
};
