#include "plugin/Parameters.h"

namespace vorl::params
{

juce::StringArray loopLengthChoices ()
{
    return {"1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};
}

juce::StringArray filterModeChoices ()
{
    return {"Low-pass", "High-pass", "Band-pass"};
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout ()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;
    using Choice = juce::AudioParameterChoice;
    using Range = juce::NormalisableRange<float>;
    auto id = [] (Index i) { return juce::ParameterID{ids[(size_t)i], 0}; };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Bool> (id (capture), "Capture loop", false));
    layout.add (std::make_unique<Choice> (id (start), "Initial loop", loopLengthChoices (), 2));
    layout.add (std::make_unique<Choice> (id (end), "Minimum loop", loopLengthChoices (), 6));
    layout.add (
        std::make_unique<Float> (id (sweep), "Contract over beats", Range (0.25f, 32.0f, 0.25f, 0.5f), 8.0f));
    layout.add (std::make_unique<Float> (id (mix), "Wet mix", 0.0f, 1.0f, 1.0f));
    layout.add (std::make_unique<Float> (id (crush), "Bit crush", 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Float> (id (output), "Output dB", -24.0f, 6.0f, 0.0f));
    layout.add (std::make_unique<Bool> (id (host), "Follow host tempo", true));
    layout.add (std::make_unique<Float> (id (tempo), "Manual BPM", 30.0f, 300.0f, 120.0f));
    layout.add (std::make_unique<Float> (id (cutoff), "Filter cutoff Hz", Range (20.0f, 20000.0f, 1.0f, 0.3f),
                                         20000.0f));
    layout.add (std::make_unique<Float> (id (drive), "Drive", 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Float> (id (chorus), "Chorus", 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Float> (id (phaser), "Phaser", 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Float> (id (delay), "Ping pong delay", 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Float> (id (room), "Room reverb", 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Bool> (id (manualMode), "Manual loop control", true));
    layout.add (std::make_unique<Float> (id (tighten), "Loop tighten %", 0.0f, 100.0f, 0.0f));
    layout.add (std::make_unique<Float> (id (decay), "Repeat decay %", 0.0f, 100.0f, 100.0f));
    layout.add (std::make_unique<Choice> (id (filterMode), "Filter mode", filterModeChoices (), 0));
    layout.add (std::make_unique<Float> (id (resonance), "Filter resonance", 0.0f, 1.0f, 0.0f));
    layout.add (
        std::make_unique<Float> (id (roomTime), "Room time seconds", Range (0.3f, 6.0f, 0.01f, 0.5f), 1.8f));
    layout.add (std::make_unique<Float> (id (roomTone), "Room brightness", 0.0f, 1.0f, 0.5f));
    return layout;
}

} // namespace vorl::params
