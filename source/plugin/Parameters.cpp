#include "plugin/Parameters.h"

namespace vorl::params
{

juce::StringArray loopLengthChoices()
{
    return {"1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};
}

juce::StringArray filterModeChoices()
{
    return {"Low-pass", "High-pass", "Band-pass"};
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;
    using Choice = juce::AudioParameterChoice;
    using Range = juce::NormalisableRange<float>;
    auto parameterId = [] (Index i) { return juce::ParameterID{id (i), 0}; };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Bool> (parameterId (capture), name (capture), false));
    layout.add (std::make_unique<Choice> (parameterId (start), name (start), loopLengthChoices(), 2));
    layout.add (std::make_unique<Choice> (parameterId (end), name (end), loopLengthChoices(), 6));
    layout.add (
        std::make_unique<Float> (parameterId (sweep), name (sweep), Range (0.25f, 32.0f, 0.25f, 0.5f), 8.0f));
    layout.add (std::make_unique<Float> (parameterId (mix), name (mix), 0.0f, 1.0f, 1.0f));
    layout.add (std::make_unique<Float> (parameterId (crush), name (crush), 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Float> (parameterId (output), name (output), -24.0f, 6.0f, 0.0f));
    layout.add (std::make_unique<Bool> (parameterId (host), name (host), true));
    layout.add (std::make_unique<Float> (parameterId (tempo), name (tempo), 30.0f, 300.0f, 120.0f));
    layout.add (std::make_unique<Float> (parameterId (cutoff), name (cutoff),
                                         Range (20.0f, 20000.0f, 1.0f, 0.3f), 20000.0f));
    layout.add (std::make_unique<Float> (parameterId (drive), name (drive), 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Float> (parameterId (chorus), name (chorus), 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Float> (parameterId (phaser), name (phaser), 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Float> (parameterId (delay), name (delay), 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Float> (parameterId (room), name (room), 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Bool> (parameterId (manualMode), name (manualMode), true));
    layout.add (std::make_unique<Float> (parameterId (tighten), name (tighten), 0.0f, 100.0f, 0.0f));
    layout.add (std::make_unique<Float> (parameterId (decay), name (decay), 0.0f, 100.0f, 100.0f));
    layout.add (
        std::make_unique<Choice> (parameterId (filterMode), name (filterMode), filterModeChoices(), 0));
    layout.add (std::make_unique<Float> (parameterId (resonance), name (resonance), 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<Float> (parameterId (roomTime), name (roomTime),
                                         Range (0.3f, 6.0f, 0.01f, 0.5f), 1.8f));
    layout.add (std::make_unique<Float> (parameterId (roomTone), name (roomTone), 0.0f, 1.0f, 0.5f));
    return layout;
}

} // namespace vorl::params
