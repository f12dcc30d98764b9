#pragma once

#include "plugin/LoopPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The running loop, drawn in the repeat box: the captured region's waveform
// with the loop's stretch of it shaded, the line where its repeats start,
// the play position, the repeat envelope across the loop and the repeat
// count. It paints from the copy of the loop's picture that refresh() took,
// so one editor paint sees one state; idle it paints nothing and the
// editor's own envelope shows through.
class LoopView : public juce::Component
{
  public:
    // Base-coordinate place of the repeat box the view covers.
    inline static const juce::Rectangle<int> place{544, 273, 174, 68};

    explicit LoopView (const LoopPicture& picture);

    // Takes a fresh copy of the picture (the editor's timer, before it repaints).
    void refresh (double newDecayPercent);
    bool showsLoop() const { return shown.looping && shown.regionFrames > 0; }

    void paint (juce::Graphics& g) override;

  private:
    float frameX (std::int64_t frame) const;
    void paintOverview (juce::Graphics& g) const;
    void paintEnvelope (juce::Graphics& g, float loopX, float loopWidth) const;

    const LoopPicture& picture;
    LoopPicture::Snapshot shown;
    double decayPercent = 100.0;
};
