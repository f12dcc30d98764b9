/*
 * Feeds a real processor with generated plucks and parameter changes until it stands in a chosen
 * state. The constructor attaches the play head and prepares the processor; driveInto then fixes
 * the tempo sources, sets the parameters of the state and alternates play with capture. A
 * parameter has to be set before the stretch of audio that should respond to it. The running frame
 * counter joins successive stretches into one signal.
 */
#include "EditorStates.h"

#include <cmath>

namespace vorl::test
{

juce::Optional<juce::AudioPlayHead::PositionInfo> TempoPlayHead::getPosition() const
{
    PositionInfo info;
    // Without a tempo the field stays unset, which differs from reporting 0 BPM.
    if (bpm.has_value())
        info.setBpm (*bpm);
    return info;
}

float pluck (std::int64_t n, double sampleRate)
{
    // At 48 kHz a beat is 24000 frames, so frame 30000 lies 6000 frames, or 0.125 s, after its
    // pluck.
    const auto beatFrames = (std::int64_t) std::lround (sampleRate * 0.5);
    const auto t = (double) n / sampleRate;
    const auto sinceBeat = (double) (n % beatFrames) / sampleRate;
    const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
    const auto tone = std::exp (-sinceBeat / 0.06) * std::sin (twoPi * 330.0 * sinceBeat);
    return (float) (0.6 * tone + 0.05 * std::sin (twoPi * 55.0 * t));
}

StateSession::StateSession()
{
    // The processor keeps a plain pointer, so playHead is declared before it and destroyed after
    // it.
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (sampleRate, blockSize);
}

StateSession::StateSession (EditorState state) : StateSession()
{
    driveInto (state);
}

void StateSession::set (const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void StateSession::play (double seconds)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto frames = (std::int64_t) std::lround (seconds * sampleRate);
    for (std::int64_t done = 0; done < frames; done += blockSize)
    {
        const auto n = (int) std::min<std::int64_t> (blockSize, frames - done);
        // Shrinks the last block without reallocating: 0.25 s is 12000 frames, 46 blocks of 256
        // and one of 224.
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const auto sample = pluck (frame + i, sampleRate);
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }
        frame += n;
        processor.processBlock (buffer, midi);
    }
}

void StateSession::driveInto (EditorState state)
{
    // No host tempo but in the two states that compare it with MANUAL BPM.
    const bool hostReports = state == EditorState::hostTempo || state == EditorState::manualTempo;
    playHead.bpm = hostReports ? std::optional<double> (hostBpm) : std::nullopt;
    set ("host", state == EditorState::manualTempo ? 0.0f : 1.0f);
    set ("tempo", 120.0f);

    switch (state)
    {
    case EditorState::idle:
        play (1.0);
        break;
    case EditorState::armed:
        // The counted grid starts at the first block; its next bar line is at 2 s.
        set ("quantize", 4.0f); // 1 bar
        // Capture goes on at 1.25 s and playing stops at 1.5 s, short of the bar line.
        play (1.25);
        capture (true);
        play (0.25);
        break;
    case EditorState::livePass:
        set ("captureMode", 1.0f); // Next
        play (1.0);
        capture (true);
        play (0.25); // half of the 1/4 loop's pass
        break;
    case EditorState::autoSweep:
        set ("manualMode", 0.0f);
        set ("sweep", 4.0f); // two seconds at 120 BPM
        play (1.0);
        capture (true);
        play (1.0);
        break;
    case EditorState::manual:
        set ("manualMode", 1.0f);
        set ("tighten", 50.0f);
        play (1.0);
        capture (true);
        play (1.0);
        break;
    case EditorState::hostTempo:
    case EditorState::manualTempo:
        play (1.0);
        capture (true);
        play (1.0);
        break;
    }
}

} // namespace vorl::test
