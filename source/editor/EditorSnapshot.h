#pragma once

#include <juce_graphics/juce_graphics.h>

class VorlProcessor;

namespace vorl::editor
{

// Renders a fresh editor for `processor` at `scale` (760 x 700 at 1), showing
// whatever the processor holds: set loopLengthMs and displayBpm first to show
// a playing loop. The editor's timer has run once, so the selectors, the
// capture button and the enabled controls are in step with the parameters.
// The processor's `uiScale` is left as it was.
juce::Image renderEditor (VorlProcessor& processor, float scale);

// renderEditor written as a PNG file; false when the file cannot be written.
bool writeEditorPng (VorlProcessor& processor, float scale, const juce::File& file);

} // namespace vorl::editor
