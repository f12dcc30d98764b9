#include "plugin/PluginState.h"

#include "params/FactoryPresets.h"
#include "params/ParameterTable.h"

#include <cmath>

namespace vorl::state
{
namespace
{
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};
const juce::Identifier paramType{"PARAM"};
const juce::Identifier presetProperty{"preset"};

bool hasEntry (const juce::ValueTree& state, const juce::String& id)
{
    for (const auto& child : state)
        if (child.getProperty (idProperty).toString() == id)
            return true;
    return false;
}

void appendEntry (juce::ValueTree& state, const juce::String& id, double value)
{
    juce::ValueTree entry{paramType};
    entry.setProperty (idProperty, id, nullptr);
    entry.setProperty (valueProperty, value, nullptr);
    state.appendChild (entry, nullptr);
}

void forceCaptureOff (juce::ValueTree& state)
{
    for (auto child : state)
        if (child.getProperty (idProperty).toString() == params::id (params::capture))
            child.setProperty (valueProperty, 0.0, nullptr);
}
} // namespace

juce::ValueTree prepareForSaving (juce::ValueTree state, float uiScale, const juce::String& presetName)
{
    state.setProperty ("capture", false, nullptr);
    state.setProperty ("uiScale", (double) uiScale, nullptr);
    if (presetName.isNotEmpty())
        state.setProperty (presetProperty, presetName, nullptr);
    else
        state.removeProperty (presetProperty, nullptr);
    forceCaptureOff (state);
    return state;
}

void migrate (juce::ValueTree& state)
{
    // Before manual mode existed the loop always contracted on its own, so an
    // old state gets manual mode off and tighten 0 (even if it had a tighten).
    const bool beforeManualMode = !hasEntry (state, params::id (params::manualMode));

    // Parameters added after the first release, with the values that older
    // projects sounded with.
    for (const auto& row : params::table)
        if (row.valueForOlderStates.has_value() && !hasEntry (state, row.id))
            appendEntry (state, row.id, (double) *row.valueForOlderStates);

    if (beforeManualMode)
        appendEntry (state, params::id (params::tighten), 0.0);

    // A value that reads as NaN would pass the parameters' range clamp and
    // reach the host; treat it as missing so the parameter takes its default.
    for (auto child : state)
        if (child.hasProperty (valueProperty) && std::isnan ((double) child.getProperty (valueProperty)))
            child.removeProperty (valueProperty, nullptr);

    forceCaptureOff (state);
}

float readUiScale (const juce::ValueTree& state)
{
    const float scale = (float) state.getProperty ("uiScale", (double) defaultUiScale);
    if (!std::isfinite (scale))
        return defaultUiScale;
    return juce::jlimit (0.6f, 1.25f, scale);
}

juce::String readPresetName (const juce::ValueTree& state)
{
    const auto name = state.getProperty (presetProperty).toString();
    return params::presetIndexOf (name.toStdString()) < params::presetCount ? name : juce::String();
}

} // namespace vorl::state
