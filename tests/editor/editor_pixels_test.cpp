// The painted editor at several scales, read back pixel by pixel.
#include "EditorTestSupport.h"
#include "PixelSupport.h"
#include "editor/EditorSnapshot.h"

#include <cmath>

using namespace vorl::test;
namespace palette = vorl::palette;

namespace
{

class Pixels : public ::testing::TestWithParam<float>
{
  protected:
    float scale() const { return GetParam(); }

    // The pixel that holds the base-coordinate point (x, y).
    juce::Colour at (const juce::Image& image, float x, float y) const
    {
        return image.getPixelAt ((int) std::floor (x * scale()), (int) std::floor (y * scale()));
    }

    VorlProcessor processor;
};

TEST_P (Pixels, BackgroundGradientRunsFromCornerToCorner)
{
    const auto image = vorl::editor::renderEditor (processor, scale());
    const auto w = image.getWidth();
    const auto h = image.getHeight();
    ASSERT_EQ (w, juce::roundToInt (760 * scale()));
    ASSERT_EQ (h, juce::roundToInt (700 * scale()));

    // Expected colour: the pixel centre projected onto the diagonal.
    const auto expected = [w, h] (int x, int y)
    {
        const auto t = ((x + 0.5) * w + (y + 0.5) * h) / ((double) w * w + (double) h * h);
        return palette::backgroundTop.interpolatedWith (palette::backgroundBottom, (float) t);
    };
    // Top-left corner, and two points near the bottom-right corner that lie
    // off the panels, the host toggle and the corner resizer.
    const juce::Point<int> points[] = {{0, 0}, {2, 1}, {w - 20, h - 2}, {w - 1, h - 20}};
    for (const auto p : points)
        EXPECT_TRUE (colourNear (image.getPixelAt (p.x, p.y), expected (p.x, p.y), 3)) << p.toString();

    EXPECT_TRUE (colourNear (image.getPixelAt (0, 0), palette::backgroundTop, 2));
    EXPECT_TRUE (colourNear (image.getPixelAt (w - 20, h - 2), palette::backgroundBottom, 3));
}

TEST_P (Pixels, PanelsAreFilledAndOutlined)
{
    const auto image = vorl::editor::renderEditor (processor, scale());
    // Inside the main, first-row, filter, room and effect-row panels, away from controls and texts.
    const juce::Point<float> insides[] = {{25, 300}, {737, 480}, {24, 600}, {736, 600}, {736, 650}};
    for (const auto p : insides)
        EXPECT_TRUE (colourNear (at (image, p.x, p.y), palette::panelFill, 1)) << p.toString();

    // Between panels the background shows.
    EXPECT_FALSE (colourNear (at (image, 380, 490), palette::panelFill, 1));
}

TEST (PanelOutline, CoversItsPixelsByLineWidth)
{
    VorlProcessor processor;
    // At 100 % the 1-pixel outline of the main panel's top edge (y 86)
    // straddles two pixel rows: row 86 is half outline over the fill.
    const auto full = vorl::editor::renderEditor (processor, 1.0f);
    EXPECT_TRUE (colourNear (full.getPixelAt (100, 86),
                             palette::panelFill.interpolatedWith (palette::panelOutline, 0.5f), 3));
    // At 125 % the line is 1.25 pixels wide around y 107.5 and covers row 107 entirely.
    const auto large = vorl::editor::renderEditor (processor, 1.25f);
    EXPECT_TRUE (colourNear (large.getPixelAt (125, 107), palette::panelOutline, 2));
}

TEST_P (Pixels, EnvelopeBoxCurveAndArea)
{
    // Decay 100: the curve is the flat line at y 280 and the area below it is washed.
    const auto image = vorl::editor::renderEditor (processor, scale());
    EXPECT_TRUE (colourNear (at (image, 560, 276), palette::envelopeBox, 1));
    // The 2.4-wide line covers a whole pixel row at 100 % and 125 %; at 75 %
    // it runs from 209.1 to 210.9 and covers 90 % of row 210, over the wash.
    const auto washed = over (palette::mintWash, palette::envelopeBox);
    const auto line = scale() < 1.0f ? washed.interpolatedWith (palette::mint, 0.9f) : palette::mint;
    EXPECT_TRUE (colourNear (at (image, 600, 280.0f), line, 3));
    EXPECT_TRUE (colourNear (at (image, 600, 310), over (palette::mintWash, palette::envelopeBox), 2));
    EXPECT_TRUE (colourNear (at (image, 560, 330), over (palette::mintWash, palette::envelopeBox), 2));
}

TEST_P (Pixels, EnvelopeFollowsDecay)
{
    // Decay 0: the curve drops to the bottom at once, leaving the box unwashed above it.
    vorl::test::setParameter (processor, "decay", 0.0f);
    const auto image = vorl::editor::renderEditor (processor, scale());
    EXPECT_TRUE (colourNear (at (image, 600, 310), palette::envelopeBox, 1));
    EXPECT_TRUE (colourNear (at (image, 600, 283), palette::envelopeBox, 1));
}

// The top of the tighten knob's arc: knob area 300 x 226 at (230, 105), less
// 9 on every side, gives a 208 diameter around (380, 218) and radius 95.68.
constexpr float arcTopY = 218.0f - 0.46f * 208.0f;

TEST_P (Pixels, EnabledKnobArcIsAccentWithGlow)
{
    vorl::test::setParameter (processor, "manualMode", 1.0f);
    vorl::test::setParameter (processor, "tighten", 100.0f);
    const auto image = vorl::editor::renderEditor (processor, scale());
    EXPECT_TRUE (colourNear (at (image, 380, arcTopY), palette::accent, 2));
    // Outside the 5-pixel arc but inside the 11-pixel glow.
    EXPECT_TRUE (
        colourNear (at (image, 380, arcTopY - 4.0f), over (palette::accentGlow, palette::panelFill), 2));
}

TEST_P (Pixels, DisabledKnobArcIsGreyWithoutGlow)
{
    vorl::test::setParameter (processor, "manualMode", 0.0f);
    vorl::test::setParameter (processor, "tighten", 100.0f);
    const auto image = vorl::editor::renderEditor (processor, scale());
    EXPECT_TRUE (colourNear (at (image, 380, arcTopY), palette::knobValueDisabled, 2));
    EXPECT_TRUE (colourNear (at (image, 380, arcTopY - 4.0f), palette::panelFill, 1));
}

TEST_P (Pixels, CaptureButtonFillFollowsItsState)
{
    const auto off = vorl::editor::renderEditor (processor, scale());
    EXPECT_TRUE (colourNear (at (off, 300, 340), palette::buttonOff, 1));

    vorl::test::setParameter (processor, "capture", 1.0f);
    const auto on = vorl::editor::renderEditor (processor, scale());
    EXPECT_TRUE (colourNear (at (on, 300, 340), palette::accent, 1));
}

TEST (TextBoxes, ShowTheLooksColoursAndNoOutline)
{
    VorlProcessor processor;
    VorlEditor editor (processor);
    auto* box = vorl::test::textBoxOf (editor.slider (vorl::params::cutoff));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), palette::textBoxText);
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);

    // The cutoff text box, 90 x 22 at the bottom of its 93 x 70 slider at
    // (170, 531), starts at (171, 579): its top row shows the panel behind it.
    const auto image = vorl::editor::renderEditor (processor, 1.0f);
    EXPECT_TRUE (colourNear (image.getPixelAt (215, 579), palette::panelFill, 1));
}

INSTANTIATE_TEST_SUITE_P (Scales, Pixels, ::testing::Values (1.0f, 0.75f, 1.25f),
                          [] (const auto& info)
                          { return "percent" + std::to_string ((int) std::lround (info.param * 100)); });

} // namespace
