// The editor's size: its opening size, the UI size selector, free resizing,
// the limits and the uniform scale of every control.
#include "EditorTestSupport.h"
#include "editor/ControlTable.h"

#include <set>

using namespace vorl::test;

namespace
{

using Sizes = EditorFixture;

// Gives nullopt when there is no primary display, so a caller can stop with a clear failure
// instead of following a null pointer. The user area leaves out space the desktop keeps for
// itself, such as a task bar.
std::optional<juce::Rectangle<int>> primaryUserArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return std::nullopt;
}

// The base size is 760 x 700, so 90% gives 684 x 630. All four results of opening are checked
// together: size, shown text, selected item and stored scale.
TEST_F (Sizes, FreshEditorOpensAtNinetyPercent)
{
    // The suite runs on a 1920 x 1200 screen, where 90% fits.
    const auto area = primaryUserArea();
    ASSERT_TRUE (area.has_value());
    // These two checks guard the premise. With less than 60 spare pixels across or 80 down, the
    // run stops here and blames the screen, not the sizes below.
    ASSERT_GE (area->getWidth(), 684 + 60);
    ASSERT_GE (area->getHeight(), 630 + 80);

    EXPECT_EQ (editor->getWidth(), 684);
    EXPECT_EQ (editor->getHeight(), 630);
    EXPECT_EQ (editor->uiSizeBox.getText(), juce::String ("90%"));
    EXPECT_EQ (editor->uiSizeBox.getSelectedId(), 3);
    EXPECT_FLOAT_EQ (processor.uiScale.load(), 0.9f);
}

TEST_F (Sizes, SavedScaleSetsTheOpeningSize)
{
    struct Case
    {
        float saved;
        int width, height;
        const char* shown;
    };
    const Case cases[] = {
        {1.0f, 760, 700, "100%"}, {0.6f, 456, 420, "60%"},  {0.75f, 570, 525, "75%"},
        {0.2f, 456, 420, "60%"},  {1.1f, 836, 770, "110%"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saved);
        VorlProcessor p;
        p.uiScale = c.saved;
        VorlEditor e (p);
        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), c.height);
        EXPECT_EQ (e.uiSizeBox.getText(), juce::String (c.shown));
    }
}

// Item ids 1 to 5 stand for 60, 75, 90, 100 and 125%. Choosing the item that is already selected
// sends no change, so id 3, which a fresh editor shows, is tried only after others have been
// chosen.
TEST_F (Sizes, EachUiSizeItemGivesItsSizeAndStoresTheScale)
{
    struct Case
    {
        int itemId;
        int width, height;
        float scale;
    };
    const Case cases[] = {
        {5, 950, 875, 1.25f}, {1, 456, 420, 0.6f}, {2, 570, 525, 0.75f},
        {4, 760, 700, 1.0f},  {3, 684, 630, 0.9f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.itemId);
        // The synchronous notification runs the editor's handler before this call returns, so the
        // size can be checked straight away.
        editor->uiSizeBox.setSelectedId (c.itemId, juce::sendNotificationSync);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_FLOAT_EQ (processor.uiScale.load(), c.scale);
        EXPECT_EQ (editor->uiSizeBox.getSelectedId(), c.itemId);
    }
}

// The width ratio 661 / 760 = 0.8697 is just below the height ratio 609 / 700 = 0.87, and the
// smaller one is stored. It rounds to 87%, which no item has, so the selected id becomes 0 while
// the text still shows the scale.
TEST_F (Sizes, FreeResizeShowsAndStoresItsOwnScale)
{
    editor->setSize (661, 609);
    EXPECT_EQ (editor->uiSizeBox.getText(), juce::String ("87%"));
    EXPECT_EQ (editor->uiSizeBox.getSelectedId(), 0);
    EXPECT_FLOAT_EQ (processor.uiScale.load(), 661.0f / 760.0f);

    // Back on an item's size, the item shows as selected again.
    editor->setSize (760, 700);
    EXPECT_EQ (editor->uiSizeBox.getSelectedId(), 4);
}

TEST_F (Sizes, ResizeLimitsAndAspectRatio)
{
    EXPECT_TRUE (editor->isResizable());
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 456);
    EXPECT_EQ (constrainer->getMinimumHeight(), 420);
    EXPECT_EQ (constrainer->getMaximumWidth(), 950);
    EXPECT_EQ (constrainer->getMaximumHeight(), 875);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 760.0 / 700.0);

    // A drag of the corner is constrained to the limits and the aspect ratio.
    struct Case
    {
        juce::Rectangle<int> wanted;
        int maxWidth, maxHeight;
    };
    const Case cases[] = {
        {{0, 0, 2000, 1500}, 950, 875},
        {{0, 0, 100, 100}, 456, 420},
        {{0, 0, 800, 500}, 950, 875},
    };
    for (const auto& c : cases)
    {
        auto bounds = c.wanted;
        // The four flags are top, left, bottom and right: this is a drag of the bottom right
        // corner. The 800 x 500 case lies within the limits but off the ratio, so either side may
        // be adjusted, and only the limits and the ratio are checked. At 456 x 420 one pixel of
        // width moves the ratio by about 0.0024, hence the tolerance of 0.005.
        constrainer->checkBounds (bounds, editor->getBounds(), {}, false, false, true, true);
        EXPECT_GE (bounds.getWidth(), 456);
        EXPECT_GE (bounds.getHeight(), 420);
        EXPECT_LE (bounds.getWidth(), c.maxWidth);
        EXPECT_LE (bounds.getHeight(), c.maxHeight);
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 760.0 / 700.0, 0.005);
    }
}

// The size 700 x 700 is off the fixed ratio: s = min (0.921, 1.0) = 0.921, so the width decides
// and the controls are still scaled equally both ways.
TEST_F (Sizes, EveryControlKeepsItsBaseRectangleAndScalesUniformly)
{
    for (const auto size :
         {juce::Point<int> (950, 875), juce::Point<int> (456, 420), juce::Point<int> (700, 700)})
    {
        editor->setSize (size.x, size.y);
        const auto s = std::min (size.x / 760.0f, size.y / 700.0f);
        std::set<const juce::Component*> checked;
        for (auto* child : editor->getChildren())
        {
            if (child == &editor->tooltipWindow ||
                dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
                continue;
            checked.insert (child);
            const auto base = child->getBounds();
            EXPECT_EQ (child->getTransform(), juce::AffineTransform::scale (s));
            // Where the control appears in the editor: s times its base rectangle.
            const auto shown = child->getBoundsInParent();
            // (getBoundsInParent encloses the scaled rectangle in whole pixels.)
            EXPECT_NEAR (shown.getX(), base.getX() * s, 1.0);
            EXPECT_NEAR (shown.getY(), base.getY() * s, 1.0);
            // Rounding outwards can add almost a pixel at each end: a span from 0.9 to 10.1 is 9.2
            // wide but encloses as 0 to 11.
            EXPECT_NEAR (shown.getWidth(), base.getWidth() * s, 2.0);
            EXPECT_NEAR (shown.getHeight(), base.getHeight() * s, 2.0);
        }
        // Every parameter's control and its label were among them.
        for (const auto& row : vorl::editor::controlTable)
        {
            // A count of 1 also proves that the control is a direct child of the editor; one
            // nested deeper would have escaped the checks above.
            EXPECT_EQ (checked.count (&editor->control (row.parameter)), 1u)
                << vorl::params::id (row.parameter);
            if (const auto* label = editor->labelOf (row.parameter))
            {
                EXPECT_EQ (checked.count (label), 1u) << vorl::params::id (row.parameter);
            }
        }
    }
    // The capture button's base place is unchanged by all this.
    EXPECT_EQ (editor->button (vorl::params::capture).getBounds(), juce::Rectangle<int> (270, 333, 220, 38));
}

} // namespace
