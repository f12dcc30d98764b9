#include "editor/LoopView.h"

#include "editor/EditorMath.h"
#include "editor/VorlLook.h"

#include <algorithm>

namespace
{
// The drawing area inside the box, in the view's own coordinates: one repeat
// of the envelope spans it (the idle envelope's 166 by 56 pixels).
constexpr float left = 4.0f, right = 170.0f, top = 7.0f, bottom = 63.0f;
constexpr float centre = 0.5f * (top + bottom), halfHeight = 0.5f * (bottom - top);

float levelY (float sample)
{
    return centre - halfHeight * juce::jlimit (-1.0f, 1.0f, sample);
}
} // namespace

LoopView::LoopView (const LoopPicture& p) : picture (p)
{
    setInterceptsMouseClicks (false, false);
    setComponentID ("loopView");
}

void LoopView::refresh (double newDecayPercent)
{
    decayPercent = newDecayPercent;
    // A picture that changes while it is read keeps the last copy for one more tick.
    picture.read (shown);
}

float LoopView::frameX (std::int64_t frame) const
{
    return left + (right - left) * (float) frame / (float) shown.regionFrames;
}

void LoopView::paint (juce::Graphics& g)
{
    if (!showsLoop())
        return;

    const auto region = (std::int64_t) shown.regionFrames;
    const auto onset = juce::jlimit<std::int64_t> (0, region - 1, shown.onsetOffset);
    const auto length = juce::jlimit<std::int64_t> (1, region, shown.loopLength);

    // The loop's stretch runs from the onset and wraps past the region's end to its start.
    const float loopX = frameX (onset), loopWidth = frameX (length) - left;
    g.setColour (vorl::palette::loopRegion);
    g.fillRect (juce::Rectangle<float> (loopX, top, loopWidth, bottom - top)
                    .getIntersection ({left, top, right - left, bottom - top}));
    if (onset + length > region)
        g.fillRect (
            juce::Rectangle<float> (left, top, frameX (onset + length - region) - left, bottom - top));

    paintOverview (g);
    paintEnvelope (g, loopX, loopWidth);

    g.setColour (vorl::palette::accent);
    g.fillRect (juce::Rectangle<float> (loopX - 0.75f, top - 3.0f, 1.5f, bottom - top + 6.0f));

    const auto played = (onset + juce::jlimit<std::int64_t> (0, length - 1, shown.playPosition)) % region;
    g.setColour (vorl::palette::playLine);
    g.fillRect (juce::Rectangle<float> (frameX (played) - 1.0f, top - 3.0f, 2.0f, bottom - top + 6.0f));

    g.setColour (vorl::palette::textBoxText);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (vorl::editor::repeatCountText (shown.repeatCount), 110, 0, 60, 14,
                juce::Justification::centredRight, true);
}

// The bins ready so far as one filled band, highs left to right and lows back.
void LoopView::paintOverview (juce::Graphics& g) const
{
    const auto bins = shown.filledBins;
    if (bins <= 0 || shown.bins <= 0)
        return;

    const auto binX = [this] (int bin) { return left + (right - left) * (float) bin / (float) shown.bins; };
    juce::Path band;
    band.preallocateSpace (4 * bins + 3);
    band.startNewSubPath (binX (0), levelY (shown.overview[0].high));
    for (int b = 0; b < bins; ++b)
    {
        const auto high = levelY (shown.overview[(std::size_t) b].high);
        band.lineTo (binX (b), high);
        band.lineTo (binX (b + 1), high);
    }
    for (int b = bins; --b >= 0;)
    {
        // At least a pixel thick, so silence still shows as a line.
        const auto low = std::max (levelY (shown.overview[(std::size_t) b].low),
                                   levelY (shown.overview[(std::size_t) b].high) + 1.0f);
        band.lineTo (binX (b + 1), low);
        band.lineTo (binX (b), low);
    }
    band.closeSubPath();
    g.setColour (vorl::palette::waveform);
    g.fillPath (band);
}

// The repeat envelope stretched across the loop, wrapping as the loop does.
void LoopView::paintEnvelope (juce::Graphics& g, float loopX, float loopWidth) const
{
    const auto points = vorl::editor::envelopeCurve (decayPercent);
    juce::Path curve;
    curve.preallocateSpace (3 * (int) points.size());
    // The idle curve's base coordinates, moved into the view and across the loop.
    const auto acrossLoop = [&] (juce::Point<float> p)
    { return juce::Point<float> (loopX + (p.x - 548.0f) * loopWidth / 166.0f, p.y - (float) place.getY()); };
    curve.startNewSubPath (acrossLoop (points[0]));
    for (std::size_t i = 1; i < points.size(); ++i)
        curve.lineTo (acrossLoop (points[i]));

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (
        juce::Rectangle<float> (left, 0.0f, right - left, (float) getHeight()).toNearestInt());
    g.setColour (vorl::palette::mint);
    const juce::PathStrokeType stroke (1.6f);
    g.strokePath (curve, stroke);
    if (loopX + loopWidth > right)
        g.strokePath (curve, stroke, juce::AffineTransform::translation (left - right, 0.0f));
}
