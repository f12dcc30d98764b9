// The loop drawn over the repeat box, read back pixel by pixel at 100 %:
// the waveform stands where the captured region is loud, the play-position
// line moves with the repeats, and idle the box shows the envelope alone.
#include "../plugin/PluginTestSupport.h"
#include "PixelSupport.h"
#include "editor/VorlEditor.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace vorl::test;
namespace palette = vorl::palette;

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 64;

// The default loop: one beat at 120 BPM, and the region the capture takes.
constexpr std::int64_t regionFrames = 24000;
// Frames before the capture; of the region they end, frames 8000 to 16000 are loud.
constexpr std::int64_t preRoll = 48000;
constexpr std::int64_t loudFrom = preRoll - regionFrames + 8000, loudTo = preRoll - regionFrames + 16000;

float input (std::int64_t n)
{
    if (n < loudFrom || n >= loudTo)
        return 0.0f;
    return (n / 10) % 2 == 0 ? 0.9f : -0.9f;
}

// Where the view draws region frame `frame`, in base coordinates.
float regionX (double frame)
{
    return 548.0f + 166.0f * (float) (frame / (double) regionFrames);
}

struct LoopViewSession : ::testing::Test
{
    VorlProcessor processor;
    std::unique_ptr<VorlEditor> editor;
    std::int64_t frame = 0;

    void SetUp() override
    {
        processor.prepareToPlay (rate, blockSize);
        editor = std::make_unique<VorlEditor> (processor);
        editor->setSize (760, 700);
        setParameter (processor, "manualMode", 1.0f);
        setParameter (processor, "tighten", 0.0f);
        // No decay: the envelope drops to the box's bottom at once and covers none of the waveform.
        setParameter (processor, "decay", 0.0f);
    }

    void TearDown() override { editor.reset(); }

    void run (std::int64_t frames)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (std::int64_t done = 0; done < frames; done += blockSize)
        {
            for (int i = 0; i < blockSize; ++i, ++frame)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, input (frame));
            processor.processBlock (buffer, midi);
        }
    }

    juce::Image paint()
    {
        editor->timerCallback();
        juce::Image image (juce::Image::ARGB, 760, 700, true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    // Where the repeat plays now, by the engine: the region frame under the play position.
    double playedFrame() const
    {
        const auto view = processor.engineForDisplay().view();
        return (double) ((view.onsetOffset + view.playPosition) % regionFrames);
    }

    std::int32_t repeatsSeen() const
    {
        LoopPicture::Snapshot snapshot;
        EXPECT_TRUE (processor.loopPicture().read (snapshot));
        return snapshot.repeatCount;
    }

    // The centre of the play-position line along a row below the waveform, if it is drawn.
    static std::optional<float> playLineX (const juce::Image& image)
    {
        std::vector<int> columns;
        for (int x = 548; x < 714; ++x)
            if (colourNear (image.getPixelAt (x, 333), palette::playLine, 4))
                columns.push_back (x);
        if (columns.empty())
            return std::nullopt;
        return 0.5f * (float) (columns.front() + columns.back() + 1);
    }
};

TEST_F (LoopViewSession, WaveformStandsWhereTheRegionIsLoud)
{
    // Columns of region frames 11000 (loud) and 20000 (quiet), a row above the centre line.
    const int loud = (int) regionX (11000.0), quiet = (int) regionX (20000.0), row = 293;

    run (preRoll);
    const auto idle = paint();
    EXPECT_TRUE (colourNear (idle.getPixelAt (loud, row), palette::envelopeBox, 1));

    setParameter (processor, "capture", 1.0f);
    run (1024);
    ASSERT_TRUE (processor.engineForDisplay().isLooping);
    ASSERT_EQ (processor.engineForDisplay().startLength, regionFrames);
    ASSERT_EQ (processor.engineForDisplay().loopLength, regionFrames)
        << "the loop must shade the whole region";
    const auto playing = paint();
    EXPECT_TRUE (colourNear (playing.getPixelAt (loud, row), palette::waveform, 1));
    EXPECT_TRUE (
        colourNear (playing.getPixelAt (quiet, row), over (palette::loopRegion, palette::envelopeBox), 2));

    // Released, the box is the envelope's again.
    setParameter (processor, "capture", 0.0f);
    run (4800);
    ASSERT_FALSE (processor.engineForDisplay().isLooping);
    const auto released = paint();
    EXPECT_TRUE (colourNear (released.getPixelAt (loud, row), palette::envelopeBox, 1));
}

TEST_F (LoopViewSession, PlayLineMovesWithTheRepeats)
{
    run (preRoll);
    EXPECT_FALSE (playLineX (paint()).has_value());

    setParameter (processor, "capture", 1.0f);
    run (1024);
    const auto first = playLineX (paint());
    const auto repeatsAtFirst = repeatsSeen();
    ASSERT_TRUE (first.has_value());
    EXPECT_NEAR (*first, regionX (playedFrame()), 1.0f);

    // A quarter of the loop later, a quarter of the box further on.
    run (6016);
    const auto second = playLineX (paint());
    ASSERT_TRUE (second.has_value());
    EXPECT_NEAR (*second, regionX (playedFrame()), 1.0f);
    EXPECT_NEAR (*second - *first, 166.0f * 6016.0f / (float) regionFrames, 1.0f);

    // One whole loop after the first paint: back where it was, one repeat on.
    run (regionFrames - 6016);
    const auto third = playLineX (paint());
    ASSERT_TRUE (third.has_value());
    EXPECT_NEAR (*third, *first, 1.0f);
    EXPECT_EQ (repeatsSeen(), repeatsAtFirst + 1);
}

} // namespace
