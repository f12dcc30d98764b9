#pragma once

#include <juce_core/juce_core.h>

namespace vorl::lv2
{

// Rewrites the wrapper's dsp.ttl for the descriptor in source/lv2/Lv2Descriptor.cpp:
// the control port keeps patch messages and the transport, and MIDI moves to
// a port of its own after the wrapper's. Fails, leaving `ttl` alone, unless
// the control port and the last port sit at the indices the descriptor
// expects. A file already rewritten is left as it is.
juce::Result giveMidiItsOwnPort (juce::String& ttl);

} // namespace vorl::lv2
