#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// JUCE 7.0.5's LV2 wrapper writes a choice parameter's scale points at
// normalised values (0, 0.5, 1) but declares the parameter's own range (0..2)
// and reads every patch:Set value in that range. A host that offers the scale
// points as a menu sends the listed value, so "Band-pass" (listed at 1) would
// arrive as High-pass. These functions rewrite the generated dsp.ttl so that
// each entry is listed at the value the wrapper reads back as that entry.
namespace vorl::lv2
{

struct Entry
{
    juce::String label;
    float value; // in the parameter's own range, as a host sends it
};

// One parameter as the wrapper describes it in dsp.ttl.
struct Parameter
{
    juce::String id;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f; // in the parameter's own range
    bool toggle = false;
    std::vector<Entry> entries; // the menu in index order; empty for a continuous parameter
};

// The processor's parameters in the wrapper's order, each menu entry at the
// value that the wrapper turns back into that entry. Fails for a parameter
// the wrapper would list with scale points that is neither a choice nor a switch.
juce::Result describeParameters (juce::AudioProcessor& processor, std::vector<Parameter>& parameters);

// Rewrites the scale points of every menu in `ttl` (the wrapper's dsp.ttl) to
// the entries' values. Fails, leaving `ttl` alone, unless the file describes
// exactly these parameters with their range and default, switches marked
// lv2:toggled, and each menu's labels in order at the wrapper's normalised
// values (or already at the entries' own).
juce::Result rewriteScalePoints (juce::String& ttl, const std::vector<Parameter>& parameters);

} // namespace vorl::lv2
