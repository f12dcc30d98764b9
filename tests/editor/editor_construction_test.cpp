// What a new editor holds: a control per parameter, bound to it both ways,
// placed inside the window without overlapping, with its texts.
#include "EditorTestSupport.h"
#include "editor/EditorMath.h"

#include <cstdlib>
#include <utility>
#include <vector>

using namespace vorl::test;

namespace
{

using Construction = EditorFixture;
using vorl::params::Index;

// The interactive components: the parameters' controls and the three selectors.
// Labels and the painted texts are not controls.
std::vector<juce::Component*> interactiveControls (VorlEditor& editor)
{
    // The three selectors are not in the table that controls() returns, so they are added by hand.
    // The pointers are borrowed and hold only as long as the editor lives.
    std::vector<juce::Component*> controls{&editor.uiSizeBox, &editor.tailShapeBox, &editor.presetBox};
    for (const auto& c : editor.controls())
        controls.push_back (c.component.get());
    return controls;
}

// Prints the bounds twice, before and after the component's transform, so a failure shows both the
// layout position and the place in the window.
juce::String describe (const juce::Component& c)
{
    return c.getComponentID() + " " + c.getBounds().toString() + " (" + c.getBoundsInParent().toString() +
           ")";
}

// Starts from the processor's parameters and looks for their IDs among the editor's direct
// children, so a parameter added without a control fails here.
TEST_F (Construction, EveryParameterHasExactlyOneVisibleControlOfItsKind)
{
    for (auto* p : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        // Stops here for a parameter of another type, since the lines below read its paramID.
        ASSERT_NE (parameter, nullptr);
        SCOPED_TRACE (parameter->paramID);

        std::vector<juce::Component*> matches;
        for (auto* child : editor->getChildren())
            if (child->getComponentID() == parameter->paramID)
                matches.push_back (child);
        // None means a missing control and two a duplicated ID; front() below needs at least one.
        ASSERT_EQ (matches.size(), 1u);
        auto* control = matches.front();
        EXPECT_TRUE (control->isVisible());

        // Anything that is neither a switch nor a choice is expected to have a slider.
        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            EXPECT_NE (dynamic_cast<juce::Button*> (control), nullptr);
        else if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
            EXPECT_NE (dynamic_cast<juce::ComboBox*> (control), nullptr);
        else
            EXPECT_NE (dynamic_cast<juce::Slider*> (control), nullptr);
    }
}

// In base coordinates: one transform scales them all alike.
TEST_F (Construction, NoTwoControlsOverlap)
{
    // The HOST SYNC toggle's top row is the delay slider's bottom row: one
    // pixel the layout has always had, where neither draws anything.
    const auto allowed = [] (const juce::Component& a, const juce::Component& b)
    {
        // Both orders of the pair are accepted, so the exception does not depend on the order of
        // the editor's table.
        const std::pair<juce::String, juce::String> pair{a.getComponentID(), b.getComponentID()};
        if (pair != std::pair<juce::String, juce::String>{"host", "delay"} &&
            pair != std::pair<juce::String, juce::String>{"delay", "host"})
            return false;
        // Limits the height of the shared area and not its width: a common row one pixel high
        // passes, two rows fail.
        return a.getBounds().getIntersection (b.getBounds()).getHeight() <= 1;
    };

    const auto controls = interactiveControls (*editor);
    // Starting j after i takes each pair once and never sets a control against itself.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
        {
            const bool overlap = controls[i]->getBounds().intersects (controls[j]->getBounds());
            EXPECT_TRUE (!overlap || allowed (*controls[i], *controls[j]))
                << describe (*controls[i]) << " overlaps " << describe (*controls[j]);
        }
}

TEST_F (Construction, LabelsSitAboveTheirControlsWithoutCoveringAny)
{
    // This list includes the label's own control, so the loop at the end also catches a label
    // lying on the control it names.
    const auto controls = interactiveControls (*editor);
    for (const auto& c : editor->controls())
    {
        // A table entry may come without a label, and then there is nothing to place.
        if (c.label == nullptr)
            continue;
        SCOPED_TRACE (c.label->getText());
        const auto label = c.label->getBounds();
        const auto control = c.component->getBounds();
        // getBottom is y plus height, one past the last row: a label at y 10 with height 15 may
        // sit on a control at y 25.
        EXPECT_LE (label.getBottom(), control.getY());
        // Centres are whole pixels and halving an odd width rounds down, so a difference of one
        // pixel is accepted.
        EXPECT_LT (std::abs (label.getCentreX() - control.getCentreX()), 2);
        for (auto* other : controls)
            EXPECT_FALSE (label.intersects (other->getBounds())) << describe (*other);
    }
}

TEST_F (Construction, EveryControlAndLabelLiesInsideTheWindowAtEveryScale)
{
    // 1.03 is not among the percentages of the size menu, so a window between those steps is
    // covered as well.
    for (const float scale : {0.6f, 0.75f, 0.9f, 1.0f, 1.03f, 1.25f})
    {
        SCOPED_TRACE (scale);
        const auto size = vorl::editor::sizeForScale (scale);
        editor->setSize (size.x, size.y);
        // If the editor did not take on the requested width, the checks below would be judging
        // some other scale.
        ASSERT_EQ (editor->getWidth(), size.x);
        // Labels are added to the list because interactiveControls leaves them out.
        std::vector<juce::Component*> placed = interactiveControls (*editor);
        for (const auto& c : editor->controls())
            if (c.label != nullptr)
                placed.push_back (c.label.get());
        for (auto* c : placed)
        {
            // getBoundsInParent includes the transform that scales the controls; plain getBounds
            // would give the same base coordinates at every scale.
            EXPECT_TRUE (editor->getLocalBounds().contains (c->getBoundsInParent())) << describe (*c);
            // An empty rectangle can pass the contains check above, so a control without any area
            // has to be caught separately.
            EXPECT_FALSE (c->getBoundsInParent().isEmpty()) << describe (*c);
        }
    }
}

TEST_F (Construction, LabelsShowTheirTextsInTheLabelStyle)
{
    // The texts do not always match the parameter names: room is labelled MIX, while mix is
    // labelled DRY / WET.
    const std::pair<Index, const char*> texts[] = {{vorl::params::start, "INITIAL LOOP"},
                                                   {vorl::params::end, "MINIMUM LOOP"},
                                                   {vorl::params::sweep, "CONTRACT / BEATS"},
                                                   {vorl::params::mix, "DRY / WET"},
                                                   {vorl::params::crush, "BIT CRUSH"},
                                                   {vorl::params::output, "OUTPUT / dB"},
                                                   {vorl::params::tempo, "MANUAL BPM"},
                                                   {vorl::params::cutoff, "CUTOFF"},
                                                   {vorl::params::drive, "DRIVE"},
                                                   {vorl::params::chorus, "CHORUS"},
                                                   {vorl::params::phaser, "PHASER"},
                                                   {vorl::params::delay, "DELAY"},
                                                   {vorl::params::room, "MIX"},
                                                   {vorl::params::captureMode, "CAPTURE"},
                                                   {vorl::params::quantize, "QUANTIZE"}};
    for (const auto& [parameter, text] : texts)
    {
        SCOPED_TRACE (text);
        auto* label = editor->labelOf (parameter);
        // Stops before the pointer is used if the parameter has no label.
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), juce::String (text));
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 11.0f);
        EXPECT_TRUE (label->getFont().isBold());
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xff99aaa5));
        EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_TRUE (label->isVisible());
    }
}

TEST_F (Construction, ButtonsAndSelectorsShowTheirTexts)
{
    // These are the texts of a fresh editor with capture off; the CaptureButton tests below cover
    // the other texts of that button.
    EXPECT_EQ (editor->button (vorl::params::capture).getButtonText(), juce::String ("CAPTURE"));
    EXPECT_TRUE (editor->button (vorl::params::capture).getClickingTogglesState());
    EXPECT_EQ (editor->button (vorl::params::manualMode).getButtonText(), juce::String ("MANUAL"));
    EXPECT_EQ (editor->button (vorl::params::host).getButtonText(), juce::String ("HOST SYNC"));
    EXPECT_EQ (editor->button (vorl::params::tails).getButtonText(), juce::String ("TAILS"));

    struct Case
    {
        // A reference to the editor's own box, so the table must not outlive the editor.
        juce::ComboBox& box;
        juce::StringArray items;
    };
    // Shared by start and end, whose menus must offer the same lengths in the same order.
    const juce::StringArray loops{"1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};
    const Case cases[] = {
        {editor->tailShapeBox, {"Pluck", "Short", "Open", "Full"}},
        {editor->menu (vorl::params::filterMode), {"Low-pass", "High-pass", "Band-pass"}},
        {editor->menu (vorl::params::start), loops},
        {editor->menu (vorl::params::end), loops},
        {editor->menu (vorl::params::captureMode), {"Last", "Next"}},
        {editor->menu (vorl::params::quantize), {"Off", "1/16", "1/8", "1/4", "1 bar"}},
        {editor->menu (vorl::params::driveMode), {"Classic", "Clean"}},
        {editor->uiSizeBox, {"60%", "75%", "90%", "100%", "125%"}},
    };
    for (const auto& c : cases)
    {
        // The loop below indexes both lists by the expected size, so a different count ends the
        // test first.
        ASSERT_EQ (c.box.getNumItems(), c.items.size());
        for (int i = 0; i < c.items.size(); ++i)
        {
            EXPECT_EQ (c.box.getItemText (i), c.items[i]);
            // Item IDs start at 1 because a ComboBox uses 0 for no selection. For the loop
            // lengths, 1/4 is index 2 and has ID 3.
            EXPECT_EQ (c.box.getItemId (i), i + 1);
        }
    }
    // Until the first timer tick.
    EXPECT_EQ (editor->tailShapeBox.getText(), juce::String ("Tail shape"));
    // ID 0 means that no item is selected, so the text checked above is not one of the four
    // shapes.
    EXPECT_EQ (editor->tailShapeBox.getSelectedId(), 0);
}

TEST_F (Construction, SlidersHaveTheirTextBoxesAndDragSettings)
{
    struct Case
    {
        juce::Slider& slider;
        juce::Slider::TextEntryBoxPosition position;
        // Compared only where there is a text box; the zeros of the first two cases are fillers.
        int width, height;
    };
    std::vector<Case> cases{
        {editor->slider (vorl::params::tighten), juce::Slider::NoTextBox, 0, 0},
        {editor->slider (vorl::params::decay), juce::Slider::NoTextBox, 0, 0},
    };
    // The text boxes of these three are one pixel higher than those of the sliders in the next
    // loop, 23 against 22.
    for (const auto knob : {vorl::params::resonance, vorl::params::roomTime, vorl::params::roomTone})
        cases.push_back ({editor->slider (knob), juce::Slider::TextBoxBelow, 90, 23});
    for (const auto slider :
         {vorl::params::sweep, vorl::params::mix, vorl::params::crush, vorl::params::output,
          vorl::params::tempo, vorl::params::cutoff, vorl::params::drive, vorl::params::chorus,
          vorl::params::phaser, vorl::params::delay, vorl::params::room})
        cases.push_back ({editor->slider (slider), juce::Slider::TextBoxBelow, 90, 22});

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.slider.getComponentID());
        EXPECT_EQ (c.slider.getTextBoxPosition(), c.position);
        // The size and editability of a text box mean nothing for a slider that shows none.
        if (c.position != juce::Slider::NoTextBox)
        {
            EXPECT_EQ (c.slider.getTextBoxWidth(), c.width);
            EXPECT_EQ (c.slider.getTextBoxHeight(), c.height);
            EXPECT_TRUE (c.slider.isTextBoxEditable());
        }
    }

    // The number is the drag distance in pixels for the full range, so tighten, with the smaller
    // one, moves faster under the mouse than decay.
    EXPECT_EQ (editor->slider (vorl::params::tighten).getMouseDragSensitivity(), 130);
    EXPECT_EQ (editor->slider (vorl::params::decay).getMouseDragSensitivity(), 160);
    // The others keep the framework's default.
    EXPECT_EQ (editor->slider (vorl::params::cutoff).getMouseDragSensitivity(),
               juce::Slider().getMouseDragSensitivity());
}

// Every slider, found through the processor's parameters rather than the
// editor's table: a parameter whose control is not bound fails here.
std::vector<std::pair<juce::String, juce::Slider*>> sliderBindings (VorlProcessor& processor,
                                                                    VorlEditor& editor)
{
    // A float parameter without a slider adds no entry and raises no error here, so a caller that
    // needs them all has to compare the counts.
    std::vector<std::pair<juce::String, juce::Slider*>> bindings;
    for (auto* p : processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (p))
            for (auto* child : editor.getChildren())
                if (child->getComponentID() == parameter->paramID)
                    if (auto* slider = dynamic_cast<juce::Slider*> (child))
                        bindings.emplace_back (parameter->paramID, slider);
    return bindings;
}

TEST_F (Construction, SlidersFollowTheirParametersBothWays)
{
    const auto bindings = sliderBindings (processor, *editor);
    // Counted separately from the bindings, because a slider missing from that list would
    // otherwise just be skipped by the loop below.
    int floats = 0;
    for (auto* p : processor.getParameters())
        floats += dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr ? 1 : 0;
    EXPECT_EQ ((int) bindings.size(), floats) << "every float parameter has a slider";
    for (const auto& [id, slider] : bindings)
    {
        SCOPED_TRACE (id);
        auto& param = parameter (processor, id);
        const auto range = param.getNormalisableRange();
        EXPECT_FLOAT_EQ ((float) slider->getMinimum(), range.start);
        EXPECT_FLOAT_EQ ((float) slider->getMaximum(), range.end);
        // Holds because the fixture's processor is fresh and earlier rounds of the loop have
        // written only to their own parameters.
        EXPECT_FLOAT_EQ ((float) slider->getValue(), parameterDefault (processor, id));

        // Host to control: three-quarters of the travel.
        param.setValueNotifyingHost (0.75f);
        // 0.75 is a normalised position, so the expected value passes through the range's own
        // mapping and then its step: in a linear range from 0 to 100 it is 75.
        EXPECT_NEAR (slider->getValue(), range.snapToLegalValue (range.convertFrom0to1 (0.75f)), 1e-3);

        // Control to parameter: a quarter of the range, snapped to the grid.
        const auto target = range.snapToLegalValue (range.start + 0.25f * (range.end - range.start));
        // The target is a quarter of the range in real units, so 20 to 100 gives 40 before
        // snapping. The synchronous notification lets the next line read the parameter at once.
        slider->setValue (target, juce::sendNotificationSync);
        EXPECT_NEAR (parameterValue (processor, id), target, 1e-3);
    }
}

// Every switch and menu, found through the processor's parameters.
TEST_F (Construction, ButtonsAndCombosFollowTheirParametersBothWays)
{
    for (auto* p : processor.getParameters())
    {
        // Casting to a reference throws if the type is wrong, which fails the test instead of
        // leaving a null pointer.
        auto& param = dynamic_cast<juce::RangedAudioParameter&> (*p);
        const auto id = param.paramID;
        SCOPED_TRACE (id);
        juce::Component* control = nullptr;
        for (auto* child : editor->getChildren())
            if (child->getComponentID() == id)
                control = child;
        ASSERT_NE (control, nullptr);

        if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
        {
            auto& button = dynamic_cast<juce::Button&> (*control);
            // The raw value of a switch is a float, so 0.5 divides off from on.
            const auto initial = parameterValue (processor, id) >= 0.5f;
            EXPECT_EQ (button.getToggleState(), initial);
            // Flips whatever the default is, so a switch that starts on sees a real change just
            // like one that starts off.
            setParameter (processor, id, initial ? 0.0f : 1.0f);
            EXPECT_EQ (button.getToggleState(), !initial);
            // Goes back to the initial state from the button's side, which tests the other
            // direction with a real change too.
            button.setToggleState (initial, juce::sendNotificationSync);
            EXPECT_EQ (parameterValue (processor, id) >= 0.5f, initial);
        }
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            auto& box = dynamic_cast<juce::ComboBox&> (*control);
            // The parameter counts its choices from 0 and the box its IDs from 1, hence the one
            // added.
            EXPECT_EQ (box.getSelectedId(), choice->getIndex() + 1);
            // The value is the choice's index, so 1 is the second choice and the box must show ID
            // 2.
            setParameter (processor, id, 1.0f);
            EXPECT_EQ (box.getSelectedId(), 2);
            // Takes the last item and then the first, to cover both ends: with four items, ID 4
            // must give the value 3 and ID 1 the value 0.
            box.setSelectedId (box.getNumItems(), juce::sendNotificationSync);
            EXPECT_EQ (parameterValue (processor, id), (float) box.getNumItems() - 1.0f);
            box.setSelectedId (1, juce::sendNotificationSync);
            EXPECT_EQ (parameterValue (processor, id), 0.0f);
        }
    }
}

TEST_F (Construction, DoubleClickReturnsEverySliderToItsDefault)
{
    // The loop compares sliders with parameter defaults, so it would follow a changed default;
    // these two literals would not.
    EXPECT_DOUBLE_EQ (editor->slider (vorl::params::tighten).getDoubleClickReturnValue(), 0.0);
    EXPECT_DOUBLE_EQ (editor->slider (vorl::params::decay).getDoubleClickReturnValue(), 100.0);
    for (const auto& [id, slider] : sliderBindings (processor, *editor))
    {
        SCOPED_TRACE (id);
        EXPECT_TRUE (slider->isDoubleClickReturnEnabled());
        EXPECT_FLOAT_EQ ((float) slider->getDoubleClickReturnValue(), parameterDefault (processor, id));
    }
}

TEST (CaptureButton, ShowsReleaseAtOnceWhenOpenedWhileCapturing)
{
    VorlProcessor processor;
    // Set before the editor exists, and no timer tick follows, so the constructor itself has to
    // pick up the running capture.
    setParameter (processor, "capture", 1.0f);
    VorlEditor editor (processor);
    EXPECT_TRUE (editor.button (vorl::params::capture).getToggleState());
    EXPECT_EQ (editor.button (vorl::params::capture).getButtonText(), juce::String ("RELEASE"));
}

TEST (CaptureButton, ShowsArmedWhileACaptureWaitsForTheGrid)
{
    VorlProcessor processor;
    setParameter (processor, "capture", 1.0f);
    // Sets the flag directly instead of playing audio up to a waiting capture; the button's text
    // is all that is tested.
    processor.captureArmed.store (true);
    {
        VorlEditor editor (processor);
        EXPECT_EQ (editor.button (vorl::params::capture).getButtonText(), juce::String ("ARMED"));
    }
    // The capture parameter is still on, so the flag alone makes the difference between ARMED and
    // RELEASE.
    processor.captureArmed.store (false);
    VorlEditor editor (processor);
    EXPECT_EQ (editor.button (vorl::params::capture).getButtonText(), juce::String ("RELEASE"));
}

// The switch is off, but the loop plays on until the grid's line: the button
// must not read CAPTURE as if nothing were playing.
TEST (CaptureButton, ShowsArmedWhileAReleaseWaitsForTheGrid)
{
    VorlProcessor processor;
    // Capture is left at its default and only this flag is set, so ARMED has to come from the
    // waiting release.
    processor.releaseArmed.store (true);
    VorlEditor editor (processor);
    EXPECT_EQ (editor.button (vorl::params::capture).getButtonText(), juce::String ("ARMED"));
    EXPECT_TRUE (editor.statusText().startsWith ("ARMED / RELEASES ON THE NEXT")) << editor.statusText();
}

TEST_F (Construction, ControlsAndTooltipsUseTheEditorsLook)
{
    // Addresses are compared: it must be the editor's own look object, not merely one of the same
    // class.
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->look);
    EXPECT_EQ (editor->tooltipWindow.getParentComponent(), editor.get());
    // The tooltip window is a child of the editor, as checked above, so this loop covers it too. A
    // child given a look of its own would fail.
    for (auto* child : editor->getChildren())
        EXPECT_EQ (&child->getLookAndFeel(), &editor->look);
}

} // namespace
