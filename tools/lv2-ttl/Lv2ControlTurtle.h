#pragma once

#include <juce_core/juce_core.h>

namespace vorl::lv2
{

// Rewrites the wrapper's dsp.ttl so that every parameter is an optional
// control input port after the MIDI port (see source/lv2/Lv2ControlPorts.h),
// written from the parameter table: hosts show, automate and save control
// ports, where property parameters read 0 in several of them. The wrapper's
// lv2:Parameter statements and its patch:writable / patch:readable lists go,
// so no host shows a parameter twice. Fails, leaving `ttl` alone, unless the
// file describes each parameter once and the MIDI port is the last port. A
// file already rewritten is left as it is.
juce::Result describeParametersAsPorts (juce::String& ttl);

// Gives each of the bundle's presets (the wrapper's, one per program, in
// manifest.ttl) its factory preset's port values, so that a host that loads
// one sets the controls it shows. Fails, leaving `manifest` alone, unless the
// file holds the factory presets in order in the wrapper's layout. A file
// already rewritten is left as it is.
juce::Result givePresetPortValues (juce::String& manifest);

// True when `ttl` already lists the parameters as ports.
bool describesParametersAsPorts (const juce::String& ttl);

} // namespace vorl::lv2
