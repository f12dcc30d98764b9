#include "editor/VorlEditor.h"

#include "plugin/VorlProcessor.h"

VorlEditor::VorlEditor (VorlProcessor& p) : AudioProcessorEditor (p)
{
    setSize (684, 630);
}

void VorlEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff152229));
    g.setColour (juce::Colour (0xffeff7f6));
    g.drawText ("Tessaray VORL", getLocalBounds(), juce::Justification::centred);
}
