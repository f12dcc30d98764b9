// VorlLook's own drawing, on images: text buttons and rotary knobs.
#include "PixelSupport.h"
#include "editor/VorlLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

using namespace vorl::test;
namespace palette = vorl::palette;

namespace
{

// The last argument clears the image to transparent, so any pixel with alpha above zero was drawn
// by the look.
juce::Image blankImage (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    return image;
}

TEST (Look, SetsThePaletteOnTheStockControls)
{
    VorlLook look;
    struct Case
    {
        int colourId;
        juce::Colour colour;
    };
    const Case cases[] = {
        {juce::Slider::rotarySliderFillColourId, palette::accent},
        {juce::Slider::thumbColourId, palette::accent},
        {juce::Slider::trackColourId, palette::mint},
        {juce::Slider::backgroundColourId, palette::sliderBackground},
        {juce::Slider::rotarySliderOutlineColourId, palette::rotaryOutline},
        {juce::Slider::textBoxTextColourId, palette::textBoxText},
        {juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack},
        {juce::ComboBox::backgroundColourId, palette::comboBackground},
        {juce::ComboBox::outlineColourId, palette::comboOutline},
    };
    for (const auto& c : cases)
        EXPECT_EQ (look.findColour (c.colourId), c.colour) << std::hex << c.colourId;

    // The literal values pin the palette itself. The other checks compare against palette names
    // and would still pass if a colour there were changed. The glow is the accent colour at alpha
    // 0x20.
    EXPECT_EQ (palette::accent.getARGB(), 0xffb4f76cu);
    EXPECT_EQ (palette::accentGlow.getARGB(), 0x20b4f76cu);
    EXPECT_EQ (palette::knobShadow.getARGB(), 0x70000000u);
}

// The held-down flag changes nothing: an untoggled button that is down but not hovered keeps the
// off fill. The outline covers y 1.25 to 2.75, which is three quarters of pixel row 2, so that row
// should be the fill mixed 0.75 of the way to the accent.
TEST (TextButtonBackground, FillDependsOnToggleAndHoverOnly)
{
    struct Case
    {
        bool toggled, highlighted, down;
        juce::Colour fill;
    };
    const Case cases[] = {
        {false, false, false, palette::buttonOff}, {false, true, false, palette::buttonHover},
        {false, false, true, palette::buttonOff},  {false, true, true, palette::buttonHover},
        {true, false, false, palette::accent},     {true, true, false, palette::accent},
        {true, true, true, palette::accent},
    };
    VorlLook look;
    juce::TextButton button;
    button.setBounds (0, 0, 120, 40);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.toggled << c.highlighted << c.down);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        auto image = blankImage (120, 40);
        {
            // The inner scope ends the graphics context before the pixels are read, so all drawing
            // has reached the image by then.
            juce::Graphics g (image);
            // Red is passed as the button's background colour and appears in no expected fill, so
            // a look that used this argument would fail.
            look.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        }
        EXPECT_TRUE (colourNear (image.getPixelAt (60, 20), c.fill, 1));
        // Shrunk by 2 on every side: the outermost pixels stay empty.
        EXPECT_EQ (image.getPixelAt (60, 0).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (0, 20).getAlpha(), 0);
        // The accent outline runs along the top edge, 1.5 wide around y 2.
        EXPECT_TRUE (
            colourNear (image.getPixelAt (60, 2), c.fill.interpolatedWith (palette::accent, 0.75f), 8));
    }
}

// Bounding box of the pixels close to `colour`.
juce::Rectangle<int> inkOf (const juce::Image& image, juce::Colour colour, int tolerance = 40)
{
    // Stays empty when no pixel matches, which the tests use to show that a colour is absent.
    juce::Rectangle<int> ink;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (colourNear (image.getPixelAt (x, y), colour, tolerance))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                ink = any ? ink.getUnion (pixel) : pixel;
                any = true;
            }
    return ink;
}

// Draws the text alone, without a background, so the ink found later can only come from the
// letters. The graphics context ends as the function returns, before the caller reads a pixel.
juce::Image buttonText (VorlLook& look, juce::TextButton& button)
{
    auto image = blankImage (button.getWidth(), button.getHeight());
    juce::Graphics g (image);
    look.drawButtonText (g, button, false, false);
    return image;
}

// Each state is checked both ways: its own text colour is present and the other state's is
// missing.
TEST (TextButtonText, ColourFollowsToggleState)
{
    VorlLook look;
    juce::TextButton button ("CAPTURE");
    button.setBounds (0, 0, 220, 38);

    button.setToggleState (false, juce::dontSendNotification);
    const auto off = buttonText (look, button);
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = buttonText (look, button);

    EXPECT_FALSE (inkOf (off, palette::accent).isEmpty());
    EXPECT_TRUE (inkOf (off, palette::buttonTextOn).isEmpty());
    EXPECT_FALSE (inkOf (on, palette::buttonTextOn).isEmpty());
    EXPECT_TRUE (inkOf (on, palette::accent).isEmpty());

    // Centred both ways.
    const auto ink = inkOf (off, palette::accent);
    EXPECT_NEAR (ink.getCentreX(), 110, 3);
    EXPECT_NEAR (ink.getCentreY(), 19, 3);
}

// Height 80 still gets the small font and 81 the large one, so the limit itself belongs to the
// small side. The letters "HH" have flat tops and no descenders, which makes the ink height follow
// the font height. The wide tolerance is for whole-pixel heights: one pixel more or less on the
// small text shifts the ratio of 2.57 noticeably.
TEST (TextButtonText, TallButtonsGetTheLargeFont)
{
    VorlLook look;
    juce::TextButton button ("HH");
    button.setBounds (0, 0, 300, 80);
    const auto small = inkOf (buttonText (look, button), palette::accent);
    button.setBounds (0, 0, 300, 81);
    const auto large = inkOf (buttonText (look, button), palette::accent);
    // Font heights 14 and 36: capital letters scale with them.
    EXPECT_NEAR ((double) large.getHeight() / small.getHeight(), 36.0 / 14.0, 0.4);
}

// A slider that is never shown or laid out. The look reads the component id, the value and the
// enabled state from it, while the place to draw comes from the area given to draw().
struct Knob
{
    juce::Slider slider{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};

    Knob (const juce::String& id, double value, bool enabled = true)
    {
        slider.setRange (0.0, 100.0);
        slider.setComponentID (id);
        slider.setValue (value, juce::dontSendNotification);
        slider.setEnabled (enabled);
    }

    // Calls the look directly instead of painting the slider. The value goes in as a proportion of
    // the 0 to 100 range, so 35 is passed as 0.35. The image can be larger than the area, which
    // lets a test see anything drawn outside it.
    juce::Image draw (VorlLook& look, juce::Rectangle<int> area, int imageSize = 160)
    {
        auto image = blankImage (imageSize, imageSize);
        juce::Graphics g (image);
        const auto rotary = slider.getRotaryParameters();
        look.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                               (float) slider.valueToProportionOfLength (slider.getValue()),
                               rotary.startAngleRadians, rotary.endAngleRadians, slider);
        return image;
    }
};

// Loops over the size of the first image only, so both should have the same size; extra pixels in
// a larger second image would go unnoticed.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The id alone decides whether the value is written inside the knob. The empty id stands for a
// slider that was never given one.
TEST (RotaryKnob, ValueTextOnlyInsideTightenAndDecay)
{
    VorlLook look;
    const juce::Rectangle<int> area (0, 0, 160, 160);
    // Tight tolerance: the pointer dot's colour is only a few steps from the text's.
    for (const auto* id : {"tighten", "decay"})
        EXPECT_FALSE (inkOf (Knob (id, 35.0).draw (look, area), palette::knobText, 3).isEmpty()) << id;
    for (const auto* id : {"cutoff", ""})
        EXPECT_TRUE (inkOf (Knob (id, 35.0).draw (look, area), palette::knobText, 3).isEmpty()) << id;
}

TEST (RotaryKnob, DecayShowsFullOnlyAbove9995)
{
    // Same position, same geometry: the two knobs differ only where their texts differ.
    VorlLook look;
    const juce::Rectangle<int> area (0, 0, 160, 160);
    // The limit is exclusive: at exactly 99.95 the decay knob still draws the same number as the
    // tighten knob, and only above it does its text change.
    EXPECT_TRUE (
        sameImage (Knob ("decay", 99.95).draw (look, area), Knob ("tighten", 99.95).draw (look, area)));
    EXPECT_FALSE (
        sameImage (Knob ("decay", 100.0).draw (look, area), Knob ("tighten", 100.0).draw (look, area)));
}

// At value 100 the value arc runs its full length and so passes the top of the knob, where the
// pixels are sampled.
TEST (RotaryKnob, DisabledKnobLosesAccentAndGlowOnly)
{
    VorlLook look;
    const juce::Rectangle<int> area (0, 0, 160, 160);
    const auto enabled = Knob ("tighten", 100.0, true).draw (look, area);
    const auto disabled = Knob ("tighten", 100.0, false).draw (look, area);

    // Knob area less 9 per side: diameter 142 around (80, 80); arc radius 65.32.
    const auto arcTop = 80.0f - 0.46f * 142.0f;
    // The arc's centre line is at 80 - 65.32 = 14.68, which falls in pixel row 14.
    EXPECT_TRUE (colourNear (enabled.getPixelAt (80, (int) arcTop), palette::accent, 2));
    EXPECT_TRUE (colourNear (disabled.getPixelAt (80, (int) arcTop), palette::knobValueDisabled, 2));
    // Row 10 lies about 4 pixels outside the centre line: beyond the arc's own stroke but within
    // the 5.5 pixels the glow reaches, so only the glow colours it. When disabled, the same pixel
    // must be untouched.
    EXPECT_NEAR (enabled.getPixelAt (80, (int) arcTop - 4).getAlpha(), palette::accentGlow.getAlpha(), 2);
    EXPECT_EQ (disabled.getPixelAt (80, (int) arcTop - 4).getAlpha(), 0);

    // The centre, with body and text, is the same.
    EXPECT_TRUE (
        sameImage (enabled.getClippedImage ({60, 60, 40, 40}), disabled.getClippedImage ({60, 60, 40, 40})));
}

// The knob gives up 9 pixels on each side, so 18 leaves a diameter of 0 and 10 x 30 would leave a
// negative one. The last case has no area at all and must still draw without trouble.
TEST (RotaryKnob, TinyAreasCollapseOntoTheirCentre)
{
    struct Case
    {
        juce::Rectangle<int> area;
    };
    // 18 pixels or less in either direction leaves no knob: at most the round
    // caps of the arcs remain, centred in the area.
    const Case cases[] = {{{50, 50, 18, 18}}, {{40, 60, 10, 30}}, {{30, 40, 100, 12}}, {{70, 70, 0, 0}}};
    VorlLook look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString());
        // The image is 160 x 160, larger than each area, so stray drawing outside the area is seen
        // and measured too.
        const auto image = Knob ("decay", 50.0).draw (look, c.area);
        const auto centre = c.area.toFloat().getCentre();
        int drawn = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                {
                    ++drawn;
                    // Half the 11-pixel glow, one pixel of smoothing, and the shadow's 3-pixel drop.
                    EXPECT_LT (centre.getDistanceFrom ({x + 0.5f, y + 0.5f}), 5.5f + 1.5f + 3.0f)
                        << x << "," << y;
                }
        // A full disc of the 10-pixel radius allowed above would hold about 314 pixels, so this is
        // the stricter limit on how much may remain.
        EXPECT_LT (drawn, 200);
    }
}

} // namespace
