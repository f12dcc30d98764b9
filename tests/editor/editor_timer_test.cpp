// What the 24 Hz timer keeps in step: the tail shape selector, the capture
// button's text, the preset menu's text, and which of the two contraction
// controls is enabled.
#include "EditorTestSupport.h"
#include "PixelSupport.h"
#include "params/FactoryPresets.h"

using namespace vorl::test;

namespace
{

using Timer = EditorFixture;

TEST_F (Timer, RunsAt24Hz)
{
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 1000 / 24);
}

TEST_F (Timer, TailShapeSelectorFollowsDecay)
{
    struct Case
    {
        float decay;
        const char* shown;
        int selectedId;
    };
    const Case cases[] = {
        {100.0f, "Full", 4},        {70.0f, "Open", 3},       {70.02f, "Open", 3},
        {70.06f, "Custom tail", 0}, {35.0f, "Short", 2},      {10.0f, "Pluck", 1},
        {50.0f, "Custom tail", 0},  {0.0f, "Custom tail", 0}, {99.96f, "Full", 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.decay);
        setParameter (processor, "decay", c.decay);
        tick();
        EXPECT_EQ (editor->tailShapeBox.getText(), juce::String (c.shown));
        EXPECT_EQ (editor->tailShapeBox.getSelectedId(), c.selectedId);
    }
    // Following decay never changes decay itself.
    EXPECT_NEAR (parameterValue (processor, "decay"), 99.96f, 1e-4);
}

TEST_F (Timer, ChoosingATailShapeSetsDecayAtOnce)
{
    struct Case
    {
        int itemId;
        float decay;
    };
    const Case cases[] = {{1, 10.0f}, {4, 100.0f}, {2, 35.0f}, {3, 70.0f}};
    setParameter (processor, "decay", 50.0f);
    tick();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.itemId);
        editor->tailShapeBox.setSelectedId (c.itemId, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (processor, "decay"), c.decay);
        EXPECT_DOUBLE_EQ (editor->slider (vorl::params::decay).getValue(), c.decay);
    }
}

TEST_F (Timer, CaptureButtonTextFollowsItsState)
{
    setParameter (processor, "capture", 1.0f);
    tick();
    EXPECT_EQ (editor->button (vorl::params::capture).getButtonText(), juce::String ("RELEASE"));

    // A click toggles the button's state, which the attachment passes on;
    // the text follows at the next tick, not before.
    editor->button (vorl::params::capture).setToggleState (false, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue (processor, "capture"), 0.0f);
    EXPECT_EQ (editor->button (vorl::params::capture).getButtonText(), juce::String ("RELEASE"));
    tick();
    EXPECT_EQ (editor->button (vorl::params::capture).getButtonText(), juce::String ("CAPTURE"));
}

TEST_F (Timer, ALoopHeldByNotesReadsReleaseAndAClickLetsGo)
{
    processor.midiHoldsLoop.store (true);
    tick();
    EXPECT_EQ (editor->button (vorl::params::capture).getButtonText(), juce::String ("RELEASE"));
    EXPECT_FLOAT_EQ (parameterValue (processor, "capture"), 0.0f);

    // The click lets go of the notes and leaves the capture parameter off.
    editor->button (vorl::params::capture).setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (processor.midiReleaseRequested.load());
    EXPECT_FLOAT_EQ (parameterValue (processor, "capture"), 0.0f);
    EXPECT_FALSE (editor->button (vorl::params::capture).getToggleState());

    processor.midiHoldsLoop.store (false);
    tick();
    EXPECT_EQ (editor->button (vorl::params::capture).getButtonText(), juce::String ("CAPTURE"));

    // Held by notes and by the parameter: the click releases both.
    processor.midiReleaseRequested.store (false);
    setParameter (processor, "capture", 1.0f);
    processor.midiHoldsLoop.store (true);
    tick();
    editor->button (vorl::params::capture).setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (processor.midiReleaseRequested.load());
    EXPECT_FLOAT_EQ (parameterValue (processor, "capture"), 0.0f);
}

TEST_F (Timer, ClicksWithoutNotesLeaveTheNotesAlone)
{
    editor->button (vorl::params::capture).setToggleState (true, juce::sendNotificationSync);
    editor->button (vorl::params::capture).setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (processor.midiReleaseRequested.load());
}

TEST_F (Timer, ManualModeEnablesTightenOrSweep)
{
    struct Case
    {
        float manualMode;
        bool tightenEnabled;
        bool sweepEnabled;
    };
    const Case cases[] = {{1.0f, true, false}, {0.0f, false, true}, {1.0f, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.manualMode);
        setParameter (processor, "manualMode", c.manualMode);
        tick();
        EXPECT_EQ (editor->slider (vorl::params::tighten).isEnabled(), c.tightenEnabled);
        EXPECT_EQ (editor->slider (vorl::params::sweep).isEnabled(), c.sweepEnabled);
        // Nothing else is switched off.
        EXPECT_TRUE (editor->slider (vorl::params::decay).isEnabled());
        EXPECT_TRUE (editor->slider (vorl::params::mix).isEnabled());
    }
}

TEST_F (Timer, FreshInstanceAfterTheFirstTick)
{
    tick();
    EXPECT_EQ (editor->tailShapeBox.getText(), juce::String ("Full"));
    EXPECT_TRUE (editor->slider (vorl::params::tighten).isEnabled());
    EXPECT_FALSE (editor->slider (vorl::params::sweep).isEnabled());
    EXPECT_EQ (editor->button (vorl::params::capture).getButtonText(), juce::String ("CAPTURE"));
}

// The preset menu names the loaded preset and marks it modified once a
// control moves; picking an entry loads that preset into the processor.
TEST_F (Timer, PresetMenuLoadsAndNamesThePreset)
{
    auto& box = editor->presetBox;
    ASSERT_EQ (box.getNumItems(), (int) vorl::params::presetCount);
    for (int i = 0; i < box.getNumItems(); ++i)
        EXPECT_EQ (box.getItemText (i), juce::String (vorl::params::factoryPresets[i].name));
    tick();
    EXPECT_EQ (box.getText(), juce::String ("Default"));

    const auto wash = (int) vorl::params::presetIndexOf ("Long Wash");
    box.setSelectedId (wash + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.getCurrentProgram(), wash);
    EXPECT_FLOAT_EQ (parameterValue (processor, "room"), 0.55f);
    tick();
    EXPECT_EQ (box.getText(), juce::String ("Long Wash"));

    editor->slider (vorl::params::room).setValue (0.2, juce::sendNotificationSync);
    tick();
    EXPECT_EQ (box.getText(), juce::String ("Long Wash (modified)"));
    box.setSelectedId (wash + 1, juce::sendNotificationSync); // picked again: reloaded
    tick();
    EXPECT_EQ (box.getText(), juce::String ("Long Wash"));
    EXPECT_FLOAT_EQ (parameterValue (processor, "room"), 0.55f);

    // A state saved before presets names none.
    juce::MemoryBlock old;
    juce::AudioProcessor::copyXmlToBinary (
        *juce::parseXML ("<VORL_STATE><PARAM id=\"mix\" value=\"0.4\"/></VORL_STATE>"), old);
    processor.setStateInformation (old.getData(), (int) old.getSize());
    tick();
    EXPECT_EQ (box.getText(), juce::String ("No preset"));
}

TEST_F (Timer, CaptionSwitchesWithManualMode)
{
    // The caption over the tighten knob is painted; compare its area in the
    // two modes with the same area painted by each mode again.
    const auto captionArea = [this]
    {
        tick();
        auto image = editor->createComponentSnapshot ({0, 0, 760, 700}, true, 1.0f);
        const auto s = editor->getWidth() / 760.0f;
        return image
            .getClippedImage (juce::Rectangle<float> (245, 90, 270, 22)
                                  .transformedBy (juce::AffineTransform::scale (s))
                                  .toNearestInt())
            .createCopy();
    };

    setParameter (processor, "manualMode", 1.0f);
    const auto manual = captionArea();
    setParameter (processor, "manualMode", 0.0f);
    const auto sweep = captionArea();
    setParameter (processor, "manualMode", 1.0f);
    const auto manualAgain = captionArea();

    EXPECT_FALSE (samePixels (manual, sweep));
    EXPECT_TRUE (samePixels (manual, manualAgain));
}

} // namespace
