// The opening size on screens of a chosen size. Each case runs from its own
// ctest entry under an Xvfb screen of that size (see CMakeLists.txt).
#include "EditorTestSupport.h"

using namespace vorl::test;

namespace
{

std::optional<juce::Rectangle<int>> primaryUserArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return std::nullopt;
}

TEST (ScreenSize, SmallScreenOpensWhereTheEditorFits)
{
    const auto area = primaryUserArea();
    ASSERT_TRUE (area.has_value());
    ASSERT_EQ (area->getWidth(), 1280) << "run on a 1280 x 800 screen";
    ASSERT_EQ (area->getHeight(), 800) << "run on a 1280 x 800 screen";

    VorlProcessor processor;
    processor.uiScale = 1.25f;
    VorlEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 782);
    EXPECT_EQ (editor.getHeight(), 720);
    EXPECT_FLOAT_EQ (processor.uiScale.load(), 720.0f / 700.0f);
    EXPECT_EQ (editor.uiSizeBox.getText(), juce::String ("103%"));
}

TEST (ScreenSize, TooSmallScreenStillOpensAtSixtyPercent)
{
    const auto area = primaryUserArea();
    ASSERT_TRUE (area.has_value());
    ASSERT_EQ (area->getWidth(), 640) << "run on a 640 x 480 screen";
    ASSERT_EQ (area->getHeight(), 480) << "run on a 640 x 480 screen";

    VorlProcessor processor;
    processor.uiScale = 1.0f;
    VorlEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 456);
    EXPECT_EQ (editor.getHeight(), 420);
}

} // namespace
