// Pictures of the editor, as the command-line renderer and the docs use them.
#include "EditorTestSupport.h"
#include "editor/EditorSnapshot.h"

using namespace vorl::test;

namespace
{

// Compares exactly, with the right and bottom edges excluded. Pixels outside an image read as
// transparent, so an area beyond both pictures would count as the same; keep the areas inside.
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The saved 1.1 differs from each rendered scale, so a renderer that left its own scale behind in
// the processor would be caught by the last check.
TEST (Snapshot, RendersAtTheChosenScaleAndKeepsTheSavedScale)
{
    VorlProcessor processor;
    processor.uiScale = 1.1f;
    for (const auto scale : {0.6f, 1.0f, 1.25f})
    {
        const auto image = vorl::editor::renderEditor (processor, scale);
        EXPECT_EQ (image.getWidth(), juce::roundToInt (760 * scale));
        EXPECT_EQ (image.getHeight(), juce::roundToInt (700 * scale));
    }
    EXPECT_FLOAT_EQ (processor.uiScale.load(), 1.1f);
}

TEST (Snapshot, ShowsThePlayingLoop)
{
    VorlProcessor processor;
    const auto idle = vorl::editor::renderEditor (processor, 1.0f);
    // No audio is played: a loop length above zero is enough for the picture to show a loop.
    processor.loopLengthMs = 500.0f;
    const auto playing = vorl::editor::renderEditor (processor, 1.0f);

    // The status line changes; the title does not. With the default 1/4 at
    // 120 BPM the predicted length is also 500 ms, so the time label stays.
    EXPECT_FALSE (sameArea (idle, playing, {215, 376, 518, 20}));
    EXPECT_TRUE (sameArea (idle, playing, {30, 46, 250, 62}));
    EXPECT_TRUE (sameArea (idle, playing, {638, 345, 82, 18}));
}

// PNG is lossless, so the sample points must match to the exact ARGB value. At 0.75 the picture is
// 570 x 525, which contains all three points.
TEST (Snapshot, WritesAPngThatReadsBackAsTheSamePicture)
{
    VorlProcessor processor;
    processor.loopLengthMs = 500.0f;
    const juce::TemporaryFile temp (".png");
    ASSERT_TRUE (vorl::editor::writeEditorPng (processor, 0.75f, temp.getFile()));

    const auto loaded = juce::ImageFileFormat::loadFrom (temp.getFile());
    ASSERT_TRUE (loaded.isValid());
    const auto rendered = vorl::editor::renderEditor (processor, 0.75f);
    ASSERT_EQ (loaded.getBounds(), rendered.getBounds());
    for (const auto p : {juce::Point<int> (0, 0), juce::Point<int> (300, 260), juce::Point<int> (450, 230)})
        EXPECT_EQ (loaded.getPixelAt (p.x, p.y).getARGB(), rendered.getPixelAt (p.x, p.y).getARGB())
            << p.toString();
}

TEST (Snapshot, UnwritableFileFails)
{
    VorlProcessor processor;
    // Only a free name is chosen here; making a directory at that path leaves nowhere to write a
    // PNG file.
    const auto dir = juce::File::createTempFile ("");
    ASSERT_TRUE (dir.createDirectory());
    EXPECT_FALSE (vorl::editor::writeEditorPng (processor, 1.0f, dir));
    dir.deleteRecursively();
}

} // namespace
