#pragma once

#include "plugin/VorlProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>

// A processor brought into each state the editor shows by playing audio
// through processBlock, as a host would: the editor tests check what it
// shows there and vorl_editor_states_png takes its pictures there.
namespace vorl::test
{

enum class EditorState
{
    idle,        // audio plays, nothing captured
    armed,       // quantize on, CAPTURE pressed, waiting for the next bar line
    livePass,    // capture mode Next: the stretch after the press plays through
    autoSweep,   // automatic mode, the loop contracting, about half way
    manual,      // manual mode, TIGHTEN at 50 %
    hostTempo,   // the host reports 97 BPM and HOST SYNC follows it
    manualTempo, // the host reports 97 BPM, HOST SYNC off: MANUAL BPM's 120
};

struct EditorStateName
{
    EditorState state;
    const char* name; // as in docs/editor-<name>.png
};

inline constexpr EditorStateName editorStates[] = {
    {EditorState::idle, "idle"},
    {EditorState::armed, "armed"},
    {EditorState::livePass, "live-pass"},
    {EditorState::autoSweep, "auto-sweep"},
    {EditorState::manual, "manual"},
    {EditorState::hostTempo, "host-tempo"},
    {EditorState::manualTempo, "manual-tempo"},
};

// A play head with a stopped transport that reports a tempo, or nothing, as
// a standalone application does.
class TempoPlayHead : public juce::AudioPlayHead
{
  public:
    juce::Optional<PositionInfo> getPosition() const override;

    std::optional<double> bpm;
};

// One processor at 48 kHz fed with plucks on every beat at 120 BPM.
class StateSession
{
  public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;
    static constexpr double hostBpm = 97.0;

    // A fresh processor that has played no audio yet.
    StateSession();
    // A fresh processor played into `state`.
    explicit StateSession (EditorState state);

    // Plays `seconds` of plucks through processBlock.
    void play (double seconds);
    // Sets a parameter in its own units, as host automation does.
    void set (const char* id, float value);
    // CAPTURE pressed or let go.
    void capture (bool on) { set ("capture", on ? 1.0f : 0.0f); }

    TempoPlayHead playHead;
    VorlProcessor processor;

  private:
    void driveInto (EditorState state);

    std::int64_t frame = 0;
};

// The pluck heard at frame `n`: a decaying 330 Hz tone on every beat at
// 120 BPM over a quiet low bed, so captures find an onset on each beat.
float pluck (std::int64_t n, double sampleRate);

} // namespace vorl::test
