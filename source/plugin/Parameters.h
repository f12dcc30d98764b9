#pragma once

#include "params/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The JUCE side of the parameter table: the layout hosts see, built row by
// row, and the rows' texts as JUCE strings.
namespace vorl::params
{

juce::StringArray choiceTexts (const Parameter& row);

// The loop lengths of `start` and `end`: index i is 4 / 2^i beats.
juce::StringArray loopLengthChoices();
juce::StringArray filterModeChoices();

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

} // namespace vorl::params
