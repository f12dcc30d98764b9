/*
 * Turns each table row into one JUCE parameter: createLayout() walks the table in order and
 * makeParameter() picks the class by the row's kind. The choice lists come from the same rows, so
 * they match the parameters' texts.
 */
#include "plugin/Parameters.h"

namespace vorl::params
{

juce::StringArray choiceTexts (const Parameter& row)
{
    return juce::StringArray (row.choices.texts, (int) row.choices.size);
}

juce::StringArray loopLengthChoices()
{
    // Only the row of `start` is read, so `end` has to keep the same texts in the same order.
    return choiceTexts (table[start]);
}

juce::StringArray filterModeChoices()
{
    return choiceTexts (table[filterMode]);
}

namespace
{
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Parameter& row)
{
    const juce::ParameterID parameterId{row.id, 0};
    switch (row.kind)
    {
    case Kind::toggle:
        return std::make_unique<juce::AudioParameterBool> (parameterId, row.name, isOn (row.defaultValue));
    case Kind::menu:
        // A menu's default is an index into its texts, held as a float like the other kinds'
        // defaults.
        return std::make_unique<juce::AudioParameterChoice> (parameterId, row.name, choiceTexts (row),
                                                             (int) row.defaultValue);
    case Kind::real:
        break;
    }
    const juce::NormalisableRange<float> range (row.range.min, row.range.max, row.range.interval,
                                                row.range.skew);
    return std::make_unique<juce::AudioParameterFloat> (parameterId, row.name, range, row.defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : table)
        layout.add (makeParameter (row));
    return layout;
}

} // namespace vorl::params
