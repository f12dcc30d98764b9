/*
 * Paints the editor's text buttons and rotary knobs and recolours the controls that JUCE's V4 look
 * still draws. The constructor hands palette colours to JUCE's colour ids for those stock parts,
 * while the drawing methods read the palette directly, so changing an id on a component does not
 * alter a button or knob drawn here. JUCE calls the methods while painting, and they keep no state
 * between calls: a picture follows from the component's size, state and value.
 */
#include "editor/VorlLook.h"

#include "editor/EditorMath.h"

#include <cmath>

using namespace vorl;

VorlLook::VorlLook()
{
    setColour (juce::Slider::rotarySliderFillColourId, palette::accent);
    setColour (juce::Slider::thumbColourId, palette::accent);
    setColour (juce::Slider::trackColourId, palette::mint);
    setColour (juce::Slider::backgroundColourId, palette::sliderBackground);
    setColour (juce::Slider::rotarySliderOutlineColourId, palette::rotaryOutline);
    setColour (juce::Slider::textBoxTextColourId, palette::textBoxText);
    // A fully transparent outline removes the frame around a slider's value text.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ComboBox::backgroundColourId, palette::comboBackground);
    setColour (juce::ComboBox::outlineColourId, palette::comboOutline);
}

VorlLook::~VorlLook() = default;

void VorlLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                     bool isHighlighted, bool)
{
    // The background colour passed in is ignored. Two pixels are left free on each side, so the
    // 1.5 pixel outline, which straddles the edge, is not clipped; the clamp keeps a tiny button
    // from getting a negative size.
    auto bounds = button.getLocalBounds().toFloat();
    bounds = bounds.withSizeKeepingCentre (std::max (0.0f, bounds.getWidth() - 4.0f),
                                           std::max (0.0f, bounds.getHeight() - 4.0f));

    // The toggled state wins over hovering: a button that is on looks the same with the mouse over
    // it.
    if (button.getToggleState())
        g.setColour (palette::accent);
    else
        g.setColour (isHighlighted ? palette::buttonHover : palette::buttonOff);

    g.fillRoundedRectangle (bounds, 20.0f);
    g.setColour (palette::accent);
    g.drawRoundedRectangle (bounds, 20.0f, 1.5f);
}

void VorlLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.getToggleState() ? palette::buttonTextOn : palette::accent);
    // The size steps rather than scales: a button 80 high gets 14 point text, one 81 high gets 36.
    g.setFont (juce::Font (button.getHeight() >= 81 ? 36.0f : 14.0f, juce::Font::bold));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void VorlLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                 float startAngle, float endAngle, juce::Slider& slider)
{
    // Shrink about the centre, so that a knob area too small for a knob still
    // collapses onto its own middle rather than onto a corner.
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat();
    // The margin of 9 on each side holds the glow, which reaches past the square. For a 100 x 100
    // area the diameter is 82, the arc's radius 37.7 and the glow's outer edge 43.2 from the
    // centre, inside the available 50.
    const auto shrunk = area.withSizeKeepingCentre (std::max (0.0f, area.getWidth() - 18.0f),
                                                    std::max (0.0f, area.getHeight() - 18.0f));
    const auto diameter = std::min (shrunk.getWidth(), shrunk.getHeight());
    const auto square = shrunk.withSizeKeepingCentre (diameter, diameter);
    const auto cx = square.getCentreX();
    const auto cy = square.getCentreY();
    // A knob may show a value other than its parameter's (the contraction's progress).
    auto value = slider.getValue();
    if (const auto* shown = slider.getProperties().getVarPointer (editor::shownValueProperty))
    {
        // Both value and position are replaced, so that arc, pointer and text agree. Asking the
        // slider for the proportion keeps any skew of its range.
        value = (double) *shown;
        position = (float) slider.valueToProportionOfLength (value);
    }
    const auto angle = startAngle + position * (endAngle - startAngle);

    g.setColour (palette::knobShadow);
    g.fillEllipse (square.reduced (0.1f * diameter).translated (0.0f, 3.0f));

    const auto body = square.reduced (0.12f * diameter);
    // A gradient whose two ends coincide has no direction; an empty body has nothing to fill anyway.
    if (!body.isEmpty())
    {
        g.setGradientFill (juce::ColourGradient (palette::knobBodyTop, body.getTopLeft(),
                                                 palette::knobBodyBottom, body.getBottomRight(), false));
        g.fillEllipse (body);
    }
    g.setColour (palette::knobRim);
    g.drawEllipse (body, 1.0f);

    const auto radius = 0.46f * diameter;
    const juce::PathStrokeType arcStroke (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour (palette::knobTrack);
    g.strokePath (track, arcStroke);

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, angle, true);
    g.setColour (slider.isEnabled() ? palette::accent : palette::knobValueDisabled);
    g.strokePath (valueArc, arcStroke);

    if (slider.isEnabled())
    {
        // The translucent glow goes over the arc and is more than twice as wide, so it shows as a
        // soft edge on both sides. A disabled knob gets none.
        g.setColour (palette::accentGlow);
        g.strokePath (valueArc, juce::PathStrokeType (11.0f, juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));
    }

    // Angles run clockwise from twelve o'clock and y grows downwards, hence sine for x and minus
    // cosine for y: angle 0 puts the dot straight above the centre.
    const auto pointerX = cx + 0.3f * diameter * std::sin (angle);
    const auto pointerY = cy - 0.3f * diameter * std::cos (angle);
    g.setColour (palette::knobPointer);
    g.fillEllipse (pointerX - 2.0f, pointerY - 2.0f, 4.0f, 4.0f);

    // The text depends on the component ID, so a knob's ID must match what knobText expects; an
    // empty result leaves the knob without text.
    const auto text = editor::knobText (slider.getComponentID(), value);
    if (text.isNotEmpty())
    {
        g.setColour (palette::knobText);
        g.setFont (juce::Font (0.19f * diameter, juce::Font::bold));
        const juce::Rectangle<int> textArea (juce::roundToInt (square.getX()),
                                             juce::roundToInt (square.getY()), juce::roundToInt (diameter),
                                             juce::roundToInt (diameter));
        g.drawText (text, textArea, juce::Justification::centred, true);
    }
}
