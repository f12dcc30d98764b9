// The editor's picture with its cached background against the same editor
// drawn entirely afresh: after resizes and state changes the two must agree
// pixel for pixel, and the state changes must still show.
#include "EditorTestSupport.h"
#include "editor/EditorMath.h"

#include <cmath>
#include <functional>
#include <ostream>

using namespace vorl::test;

namespace
{

struct Change
{
    const char* name;
    float scale;
    std::function<void (VorlProcessor&, VorlEditor&)> apply;
};

void PrintTo (const Change& change, std::ostream* os)
{
    *os << change.name;
}

class BackgroundCache : public EditorFixture, public ::testing::WithParamInterface<Change>
{
  protected:
    void resizeTo (float scale)
    {
        const auto size = vorl::editor::sizeForScale (scale);
        editor->setSize (size.x, size.y);
    }

    juce::Image paint (bool cached)
    {
        editor->useBackgroundCache = cached;
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    // Number of pixels whose channels differ by more than `tolerance`.
    static int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance)
    {
        EXPECT_EQ (a.getBounds(), b.getBounds());
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y);
                const auto q = b.getPixelAt (x, y);
                const auto diff = [] (juce::uint8 u, juce::uint8 v) { return std::abs ((int) u - (int) v); };
                if (diff (p.getRed(), q.getRed()) > tolerance ||
                    diff (p.getGreen(), q.getGreen()) > tolerance ||
                    diff (p.getBlue(), q.getBlue()) > tolerance ||
                    diff (p.getAlpha(), q.getAlpha()) > tolerance)
                    ++count;
            }
        return count;
    }
};

TEST_P (BackgroundCache, MatchesAFreshPaintAfterTheChange)
{
    resizeTo (GetParam().scale);
    tick();
    // Build the cache in the state before the change.
    const auto before = paint (true);

    GetParam().apply (processor, *editor);
    tick();

    const auto cached = paint (true);
    const auto fresh = paint (false);
    ASSERT_EQ (cached.getBounds(), editor->getLocalBounds());
    EXPECT_EQ (differingPixels (cached, fresh, 0), 0);

    // The change shows in the picture, so the comparison covers it.
    if (before.getBounds() == cached.getBounds())
    {
        EXPECT_GT (differingPixels (before, cached, 8), 20);
    }
}

// A real loop on the processor: a capture of a beat of tone bursts, its
// region taken in, so the loop view draws over the repeat box.
void captureALoop (VorlProcessor& p)
{
    constexpr int blockSize = 512;
    p.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 150; ++block)
    {
        if (block == 100)
            setParameter (p, "capture", 1.0f);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto n = block * blockSize + i;
            const auto burst = (n % 9000) < 3000 ? 0.8f : 0.05f;
            buffer.setSample (0, i, burst * std::sin (0.05f * (float) n));
            buffer.setSample (1, i, burst * std::cos (0.03f * (float) n));
        }
        p.processBlock (buffer, midi);
    }
    EXPECT_TRUE (p.engineForDisplay().isLooping);
}

const Change changes[] = {
    {"capturedLoop100", 1.0f, [] (VorlProcessor& p, VorlEditor&) { captureALoop (p); }},
    {"capturedLoop125", 1.25f, [] (VorlProcessor& p, VorlEditor&) { captureALoop (p); }},
    {"loopPlaying100", 1.0f, [] (VorlProcessor& p, VorlEditor&) { p.loopLengthMs = 500.0f; }},
    {"loopPlaying125", 1.25f, [] (VorlProcessor& p, VorlEditor&) { p.loopLengthMs = 500.0f; }},
    {"decay100", 1.0f, [] (VorlProcessor& p, VorlEditor&) { setParameter (p, "decay", 35.0f); }},
    {"decay125", 1.25f, [] (VorlProcessor& p, VorlEditor&) { setParameter (p, "decay", 35.0f); }},
    {"manualOff100", 1.0f, [] (VorlProcessor& p, VorlEditor&) { setParameter (p, "manualMode", 0.0f); }},
    {"manualOff125", 1.25f, [] (VorlProcessor& p, VorlEditor&) { setParameter (p, "manualMode", 0.0f); }},
    // The hint under the tighten knob follows the contraction.
    {"autoSweep100", 1.0f,
     [] (VorlProcessor& p, VorlEditor&)
     {
         setParameter (p, "manualMode", 0.0f);
         p.contractionProgress = 0.43f;
     }},
    {"resize100To125", 1.0f,
     [] (VorlProcessor&, VorlEditor& e)
     {
         const auto size = vorl::editor::sizeForScale (1.25f);
         e.setSize (size.x, size.y);
     }},
    {"resize125To100", 1.25f,
     [] (VorlProcessor&, VorlEditor& e)
     {
         const auto size = vorl::editor::sizeForScale (1.0f);
         e.setSize (size.x, size.y);
     }},
};

INSTANTIATE_TEST_SUITE_P (Changes, BackgroundCache, ::testing::ValuesIn (changes),
                          [] (const auto& info) { return std::string (info.param.name); });

// A display that scales the editor's pixels gets the background drawn afresh,
// never a cached image stretched to fit.
TEST_F (EditorFixture, ScaledDisplayPaintsTheSameAsUncached)
{
    const auto size = vorl::editor::sizeForScale (1.0f);
    editor->setSize (size.x, size.y);
    tick();
    const auto paintAt = [this] (bool cached)
    {
        editor->useBackgroundCache = cached;
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    };
    const auto cached = paintAt (true);
    const auto fresh = paintAt (false);
    ASSERT_EQ (cached.getWidth(), 2 * size.x);
    int differing = 0;
    for (int y = 0; y < cached.getHeight(); y += 3)
        for (int x = 0; x < cached.getWidth(); x += 3)
            differing += cached.getPixelAt (x, y) != fresh.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

} // namespace
