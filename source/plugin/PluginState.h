#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The saved state: the parameter tree of type VORL_STATE plus the editor's
// scale. Saving never records an active capture; loading completes states
// written by earlier versions.
namespace vorl::state
{

inline constexpr float defaultUiScale = 0.9f;

// Returns the tree to save: `capture` forced off, `uiScale` attached and the
// loaded preset's name, if there is one.
juce::ValueTree prepareForSaving (juce::ValueTree state, float uiScale, const juce::String& presetName = {});

// Appends the entries that older states lack and forces `capture` off.
void migrate (juce::ValueTree& state);

// The root's uiScale, 0.9 when absent or non-finite, else clamped to 0.6..1.25.
float readUiScale (const juce::ValueTree& state);

// The root's preset name when it names a factory preset, else empty (states
// saved before presets, or naming one this version does not have).
juce::String readPresetName (const juce::ValueTree& state);

} // namespace vorl::state
