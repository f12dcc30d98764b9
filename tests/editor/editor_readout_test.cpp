// What the editor reads from the audio thread: where the tempo comes from
// (MANUAL BPM greyed while the host's is used) and the automatic
// contraction's progress on the tighten knob.
#include "../plugin/PluginTestSupport.h"
#include "PixelSupport.h"
#include "editor/EditorMath.h"
#include "editor/VorlEditor.h"

#include <memory>
#include <optional>

using namespace vorl::test;

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 64;

// A processor with its editor and a play head, run on drum-like input.
struct Session
{
    FixedTempoPlayHead playHead;
    VorlProcessor processor;
    std::unique_ptr<VorlEditor> editor;
    std::int64_t frame = 0;

    explicit Session (std::optional<double> hostTempo) : playHead (hostTempo)
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, blockSize);
        editor = std::make_unique<VorlEditor> (processor);
    }

    void run (int frames)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int done = 0; done < frames; done += blockSize)
        {
            for (int i = 0; i < blockSize; ++i, ++frame)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, drums (frame));
            processor.processBlock (buffer, midi);
        }
        editor->timerCallback();
    }

    const juce::var* shownTighten() const
    {
        return editor->slider (vorl::params::tighten)
            .getProperties()
            .getVarPointer (vorl::editor::shownValueProperty);
    }
};

TEST (Readout, ManualBpmIsGreyedWhileTheHostTempoIsUsed)
{
    struct Case
    {
        std::optional<double> hostTempo;
        bool followHost;
        bool fromHost;
        float shownBpm;
    };
    const Case cases[] = {
        {97.0, true, true, 97.0f},
        {std::nullopt, true, false, 120.0f},
        {97.0, false, false, 120.0f},
        {140.0, true, true, 140.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << "host tempo " << c.hostTempo.value_or (0.0) << ", follow " << c.followHost);
        Session session (c.hostTempo);
        setParameter (session.processor, "host", c.followHost ? 1.0f : 0.0f);
        session.run (blockSize);
        EXPECT_EQ (session.processor.tempoFromHost.load(), c.fromHost);
        EXPECT_FLOAT_EQ (session.processor.displayBpm.load(), c.shownBpm);
        EXPECT_EQ (session.editor->control (vorl::params::tempo).isEnabled(), !c.fromHost);
        // Greyed, MANUAL BPM still follows automation.
        setParameter (session.processor, "tempo", 90.0f);
        EXPECT_DOUBLE_EQ (session.editor->slider (vorl::params::tempo).getValue(), 90.0);
    }
}

TEST (Readout, TightenKnobShowsAutomaticContractionWithoutMovingTheParameter)
{
    Session session (std::nullopt);
    auto& processor = session.processor;
    setParameter (processor, "host", 0.0f);
    setParameter (processor, "manualMode", 0.0f);
    setParameter (processor, "sweep", 4.0f); // 2 s at 120 BPM
    session.run ((int) rate);
    EXPECT_EQ (session.shownTighten(), nullptr) << "no loop plays yet";

    setParameter (processor, "capture", 1.0f);
    for (const double expected : {25.0, 50.0, 75.0, 100.0, 100.0})
    {
        SCOPED_TRACE (expected);
        session.run ((int) (rate / 2));
        ASSERT_NE (session.shownTighten(), nullptr);
        EXPECT_NEAR ((double) *session.shownTighten(), expected, 1.0);
        EXPECT_FLOAT_EQ (parameterValue (processor, "tighten"), 0.0f);
        EXPECT_DOUBLE_EQ (session.editor->slider (vorl::params::tighten).getValue(), 0.0);
    }

    // Manual mode shows the parameter again.
    setParameter (processor, "manualMode", 1.0f);
    setParameter (processor, "tighten", 30.0f);
    session.run (blockSize);
    EXPECT_EQ (session.shownTighten(), nullptr);
    EXPECT_DOUBLE_EQ (session.editor->slider (vorl::params::tighten).getValue(), 30.0);

    // Back in automatic mode the progress returns, and goes with the loop.
    setParameter (processor, "manualMode", 0.0f);
    session.run (blockSize);
    EXPECT_NE (session.shownTighten(), nullptr);
    setParameter (processor, "capture", 0.0f);
    session.run ((int) (rate / 50)); // past the release's fade
    EXPECT_EQ (session.shownTighten(), nullptr);
}

// The knob draws the shown value exactly as it would draw that value of its own.
TEST (Readout, TightenKnobDrawsTheShownValue)
{
    Session session (std::nullopt);
    auto& knob = session.editor->slider (vorl::params::tighten);
    const auto picture = [&knob] { return knob.createComponentSnapshot (knob.getLocalBounds()); };

    const auto atZero = picture();
    knob.setValue (60.0, juce::dontSendNotification);
    const auto atSixty = picture();
    knob.setValue (0.0, juce::dontSendNotification);
    knob.getProperties().set (vorl::editor::shownValueProperty, 60.0);
    const auto showingSixty = picture();

    EXPECT_FALSE (samePixels (atZero, atSixty));
    EXPECT_TRUE (samePixels (atSixty, showingSixty));
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.0);
}

} // namespace
