/*
 * Holds the editor's colours in one place and declares the look that applies them. The look passes
 * some colours to JUCE's stock drawing and uses others in its own overrides, so a palette change
 * reaches both. JUCE components refer to a look without owning it, so it has to outlive the
 * components it is set on.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's colours, by the names the drawing code uses.
namespace vorl::palette
{
// Values are 0xAARRGGBB. Those starting with ff are opaque; the others blend with what is already
// painted, so drawing order matters for them. An alpha of 0x20, for instance, is 32 of 255, about
// 13 percent.
inline const juce::Colour accent{0xffb4f76cu};
inline const juce::Colour accentGlow{0x20b4f76cu};
inline const juce::Colour mint{0xff9de5d7u};
inline const juce::Colour mintWash{0x289de5d7u};
inline const juce::Colour sliderBackground{0xff293e46u};
inline const juce::Colour rotaryOutline{0xff30383bu};
inline const juce::Colour textBoxText{0xffedf5eeu};
inline const juce::Colour comboBackground{0xff202b2du};
inline const juce::Colour comboOutline{0xff394746u};
inline const juce::Colour buttonOff{0xff22382eu};
inline const juce::Colour buttonHover{0xff344b3du};
// Dark, because it sits on the accent fill of a button that is on; when off, the text itself takes
// the accent colour.
inline const juce::Colour buttonTextOn{0xff10221au};
inline const juce::Colour knobShadow{0x70000000u};
inline const juce::Colour knobBodyTop{0xff303a3cu};
inline const juce::Colour knobBodyBottom{0xff141c20u};
inline const juce::Colour knobRim{0xff344a40u};
inline const juce::Colour knobTrack{0xff34413eu};
inline const juce::Colour knobValueDisabled{0xff586d5fu};
inline const juce::Colour knobPointer{0xffe7f7e8u};
inline const juce::Colour knobText{0xffeef8efu};
inline const juce::Colour labelText{0xff99aaa5u};
inline const juce::Colour backgroundTop{0xff1b2b30u};
inline const juce::Colour backgroundBottom{0xff090f17u};
inline const juce::Colour panelFill{0xff152229u};
inline const juce::Colour panelOutline{0xff2c424au};
inline const juce::Colour headerText{0xff8da5a6u};
inline const juce::Colour titleText{0xffeff7f6u};
inline const juce::Colour hintText{0xff93abadu};
inline const juce::Colour envelopeBox{0xff0b171eu};
inline const juce::Colour envelopeGrid{0xff233b45u};
inline const juce::Colour statusText{0xff91a9acu};
inline const juce::Colour effectCaption{0xffa8d5ffu};
// The loop view: its stretch of the region, the region's waveform and the play position.
inline const juce::Colour loopRegion{0x26b4f76cu};
inline const juce::Colour waveform{0xff4f7f78u};
inline const juce::Colour playLine{0xffeff7f6u};
} // namespace vorl::palette

// The editor's look: recoloured stock sliders and combo boxes, plus its own
// text buttons and rotary knobs.
class VorlLook : public juce::LookAndFeel_V4
{
  public:
    VorlLook();
    ~VorlLook() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted,
                         bool isDown) override;
    // position is the proportion of the slider's travel, 0 to 1, and the angles are in radians.
    // The override may replace position when the slider carries a shown value.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider& slider) override;
};
