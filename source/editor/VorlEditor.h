#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VorlProcessor;

// Placeholder window until the full editor lands: shows the plug-in's name.
class VorlEditor : public juce::AudioProcessorEditor
{
public:
    explicit VorlEditor (VorlProcessor& processor);
    void paint (juce::Graphics& g) override;
};
