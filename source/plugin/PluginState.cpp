#include "plugin/PluginState.h"

#include <cmath>

namespace vorl::state
{
namespace
{
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};
const juce::Identifier paramType{"PARAM"};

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
        if (child.getProperty (idProperty).toString() == "capture")
            child.setProperty (valueProperty, 0.0, nullptr);
}
} // namespace

juce::ValueTree prepareForSaving (juce::ValueTree state, float uiScale)
{
    state.setProperty ("capture", false, nullptr);
    state.setProperty ("uiScale", (double) uiScale, nullptr);
    forceCaptureOff (state);
    return state;
}

void migrate (juce::ValueTree& state)
{
    // Parameters added after the first release, with the values that older
    // projects sounded with. The order is the order of the releases.
    struct Fill
    {
        const char* id;
        double value;
    };
    static const Fill fills[] = {
        {"filterMode", 0.0}, {"resonance", 0.0}, {"roomTime", (double) 1.8f},
        {"roomTone", 0.5},   {"decay", 100.0},
    };
    for (const auto& fill : fills)
        if (!hasEntry (state, fill.id))
            appendEntry (state, fill.id, fill.value);

    // Before manual mode existed the loop always contracted on its own, so an
    // old state gets manual mode off and tighten 0 (even if it had a tighten).
    if (!hasEntry (state, "manualMode"))
    {
        appendEntry (state, "manualMode", 0.0);
        appendEntry (state, "tighten", 0.0);
    }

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

} // namespace vorl::state
