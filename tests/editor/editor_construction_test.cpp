// What a new editor holds: its controls, their bindings to the parameters,
// their places, texts and order.
#include "EditorTestSupport.h"

#include <functional>
#include <typeinfo>

using namespace vorl::test;

namespace
{

enum class Kind
{
    textButton,
    toggleButton,
    comboBox,
    rotary,
    linear,
    label
};

struct ControlCase
{
    const char* name;
    std::function<juce::Component&(VorlEditor&)> control;
    Kind kind;
    const char* componentId;
    juce::Rectangle<int> bounds;
    const char* tooltip;
};

using E = VorlEditor;

const char* const captureTip =
    "Capture recent incoming audio. Click again to release. Automate Capture loop in your DAW.";
const char* const tightenTip = "Capture audio, then turn clockwise to shorten the loop; counterclockwise "
                               "reopens it. Double-click to reset.";
const char* const decayTip =
    "Each repeat: turn left for a shorter sound, right for a longer tail. The ms readout estimates when the "
    "envelope reaches -60 dB; FULL REPEAT means it extends to the loop end. The Room TIME controls reverb "
    "separately. Double-click for full tail.";

// Every control in stacking order (bottom first).
std::vector<ControlCase> controlTable()
{
    return {
        {"capture",
         [] (E& e) -> juce::Component& { return e.captureButton; },
         Kind::textButton,
         "",
         {270, 333, 220, 38},
         captureTip},
        {"tighten",
         [] (E& e) -> juce::Component& { return e.tightenKnob; },
         Kind::rotary,
         "tighten",
         {230, 105, 300, 226},
         tightenTip},
        {"decay",
         [] (E& e) -> juce::Component& { return e.decayKnob; },
         Kind::rotary,
         "decay",
         {42, 216, 146, 110},
         decayTip},
        {"tail shape",
         [] (E& e) -> juce::Component& { return e.tailShapeBox; },
         Kind::comboBox,
         "tailPreset",
         {40, 347, 150, 27},
         ""},
        {"filter mode",
         [] (E& e) -> juce::Component& { return e.filterModeBox; },
         Kind::comboBox,
         "filterMode",
         {36, 535, 124, 29},
         ""},
        {"resonance",
         [] (E& e) -> juce::Component& { return e.effectKnobs[E::resonance]; },
         Kind::rotary,
         "resonance",
         {271, 531, 93, 70},
         "Emphasize the cutoff. High resonance can increase level; lower Output if needed."},
        {"room time",
         [] (E& e) -> juce::Component& { return e.effectKnobs[E::roomTime]; },
         Kind::rotary,
         "roomTime",
         {505, 531, 96, 70},
         "Room tail time, 0.3 to 6 seconds; separate from each repeat's Tail control."},
        {"room tone",
         [] (E& e) -> juce::Component& { return e.effectKnobs[E::roomTone]; },
         Kind::rotary,
         "roomTone",
         {612, 531, 96, 70},
         "Dark to airy Room tail. Does not change the dry loop filter."},
        {"manual",
         [] (E& e) -> juce::Component& { return e.manualToggle; },
         Kind::toggleButton,
         "",
         {558, 217, 150, 27},
         ""},
        {"host sync",
         [] (E& e) -> juce::Component& { return e.hostToggle; },
         Kind::toggleButton,
         "",
         {587, 674, 145, 22},
         ""},
        {"initial loop",
         [] (E& e) -> juce::Component& { return e.initialLoopBox; },
         Kind::comboBox,
         "",
         {36, 151, 146, 35},
         ""},
        {"label 0",
         [] (E& e) -> juce::Component& { return e.labels[0]; },
         Kind::label,
         "",
         {36, 122, 146, 22},
         ""},
        {"minimum loop",
         [] (E& e) -> juce::Component& { return e.minimumLoopBox; },
         Kind::comboBox,
         "",
         {578, 151, 146, 35},
         ""},
        {"label 1",
         [] (E& e) -> juce::Component& { return e.labels[1]; },
         Kind::label,
         "",
         {578, 122, 146, 22},
         ""},
        {"sweep",
         [] (E& e) -> juce::Component& { return e.mainSliders[E::sweep]; },
         Kind::linear,
         "",
         {25, 423, 130, 61},
         ""},
        {"label 2",
         [] (E& e) -> juce::Component& { return e.labels[2]; },
         Kind::label,
         "",
         {25, 402, 130, 20},
         ""},
        {"mix",
         [] (E& e) -> juce::Component& { return e.mainSliders[E::mix]; },
         Kind::linear,
         "",
         {170, 423, 130, 61},
         ""},
        {"label 3",
         [] (E& e) -> juce::Component& { return e.labels[3]; },
         Kind::label,
         "",
         {170, 402, 130, 20},
         ""},
        {"crush",
         [] (E& e) -> juce::Component& { return e.mainSliders[E::crush]; },
         Kind::linear,
         "",
         {315, 423, 130, 61},
         ""},
        {"label 4",
         [] (E& e) -> juce::Component& { return e.labels[4]; },
         Kind::label,
         "",
         {315, 402, 130, 20},
         ""},
        {"output",
         [] (E& e) -> juce::Component& { return e.mainSliders[E::output]; },
         Kind::linear,
         "",
         {460, 423, 130, 61},
         ""},
        {"label 5",
         [] (E& e) -> juce::Component& { return e.labels[5]; },
         Kind::label,
         "",
         {460, 402, 130, 20},
         ""},
        {"tempo",
         [] (E& e) -> juce::Component& { return e.mainSliders[E::tempo]; },
         Kind::linear,
         "",
         {605, 423, 130, 61},
         ""},
        {"label 6",
         [] (E& e) -> juce::Component& { return e.labels[6]; },
         Kind::label,
         "",
         {605, 402, 130, 20},
         ""},
        {"cutoff",
         [] (E& e) -> juce::Component& { return e.mainSliders[E::cutoff]; },
         Kind::rotary,
         "",
         {170, 531, 93, 70},
         ""},
        {"label 7",
         [] (E& e) -> juce::Component& { return e.labels[7]; },
         Kind::label,
         "",
         {170, 513, 93, 18},
         ""},
        {"drive",
         [] (E& e) -> juce::Component& { return e.mainSliders[E::drive]; },
         Kind::linear,
         "",
         {32, 636, 156, 39},
         ""},
        {"label 8",
         [] (E& e) -> juce::Component& { return e.labels[8]; },
         Kind::label,
         "",
         {32, 616, 156, 18},
         ""},
        {"chorus",
         [] (E& e) -> juce::Component& { return e.mainSliders[E::chorus]; },
         Kind::linear,
         "",
         {212, 636, 156, 39},
         ""},
        {"label 9",
         [] (E& e) -> juce::Component& { return e.labels[9]; },
         Kind::label,
         "",
         {212, 616, 156, 18},
         ""},
        {"phaser",
         [] (E& e) -> juce::Component& { return e.mainSliders[E::phaser]; },
         Kind::linear,
         "",
         {392, 636, 156, 39},
         ""},
        {"label 10",
         [] (E& e) -> juce::Component& { return e.labels[10]; },
         Kind::label,
         "",
         {392, 616, 156, 18},
         ""},
        {"delay",
         [] (E& e) -> juce::Component& { return e.mainSliders[E::delay]; },
         Kind::linear,
         "",
         {572, 636, 156, 39},
         ""},
        {"label 11",
         [] (E& e) -> juce::Component& { return e.labels[11]; },
         Kind::label,
         "",
         {572, 616, 156, 18},
         ""},
        {"room",
         [] (E& e) -> juce::Component& { return e.mainSliders[E::room]; },
         Kind::rotary,
         "",
         {398, 531, 96, 70},
         ""},
        {"label 12",
         [] (E& e) -> juce::Component& { return e.labels[12]; },
         Kind::label,
         "",
         {398, 513, 96, 18},
         ""},
        {"ui size",
         [] (E& e) -> juce::Component& { return e.uiSizeBox; },
         Kind::comboBox,
         "uiSize",
         {650, 24, 85, 28},
         ""},
    };
}

bool hasKind (juce::Component& c, Kind kind)
{
    switch (kind)
    {
    case Kind::textButton:
        return dynamic_cast<juce::TextButton*> (&c) != nullptr;
    case Kind::toggleButton:
        return dynamic_cast<juce::ToggleButton*> (&c) != nullptr;
    case Kind::comboBox:
        return dynamic_cast<juce::ComboBox*> (&c) != nullptr;
    case Kind::label:
        return dynamic_cast<juce::Label*> (&c) != nullptr;
    case Kind::rotary:
        if (auto* s = dynamic_cast<juce::Slider*> (&c))
            return s->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag;
        return false;
    case Kind::linear:
        if (auto* s = dynamic_cast<juce::Slider*> (&c))
            return s->getSliderStyle() == juce::Slider::LinearHorizontal;
        return false;
    }
    return false;
}

juce::String tooltipOf (juce::Component& c)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
        return client->getTooltip();
    return {};
}

using Construction = EditorFixture;

TEST_F (Construction, ControlsHaveTheirKindsIdsPlacesAndTooltips)
{
    const auto table = controlTable();
    ASSERT_EQ (table.size(), 37u);
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        auto& control = c.control (*editor);
        EXPECT_TRUE (hasKind (control, c.kind));
        EXPECT_EQ (control.getComponentID(), juce::String (c.componentId));
        EXPECT_EQ (control.getBounds(), c.bounds);
        EXPECT_EQ (tooltipOf (control), juce::String (c.tooltip));
        EXPECT_TRUE (control.isVisible());
        EXPECT_EQ (control.getParentComponent(), editor.get());
    }
}

TEST_F (Construction, StackingOrderIsTheOrderOfAdding)
{
    std::vector<juce::Component*> expected;
    for (const auto& c : controlTable())
        expected.push_back (&c.control (*editor));

    // The tooltip window and the corner resizer are the framework's own children.
    std::vector<juce::Component*> controls;
    for (auto* child : editor->getChildren())
        if (child != &editor->tooltipWindow &&
            dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
            controls.push_back (child);
    EXPECT_EQ (controls, expected);

    EXPECT_EQ (editor->tooltipWindow.getParentComponent(), editor.get());
}

TEST_F (Construction, LabelsShowTheirTextsInTheLabelStyle)
{
    const char* texts[] = {"INITIAL LOOP", "MINIMUM LOOP", "CONTRACT / BEATS", "DRY / WET",
                           "BIT CRUSH",    "OUTPUT / dB",  "MANUAL BPM",       "CUTOFF",
                           "DRIVE",        "CHORUS",       "PHASER",           "DELAY",
                           "MIX"};
    for (size_t i = 0; i < editor->labels.size(); ++i)
    {
        auto& label = editor->labels[i];
        SCOPED_TRACE (texts[i]);
        EXPECT_EQ (label.getText(), juce::String (texts[i]));
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 11.0f);
        EXPECT_TRUE (label.getFont().isBold());
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xff99aaa5));
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));
    }
}

TEST_F (Construction, ButtonsAndSelectorsShowTheirTexts)
{
    EXPECT_EQ (editor->captureButton.getButtonText(), juce::String ("CAPTURE"));
    EXPECT_TRUE (editor->captureButton.getClickingTogglesState());
    EXPECT_EQ (editor->manualToggle.getButtonText(), juce::String ("MANUAL"));
    EXPECT_EQ (editor->hostToggle.getButtonText(), juce::String ("HOST SYNC"));

    struct Case
    {
        juce::ComboBox& box;
        juce::StringArray items;
    };
    const juce::StringArray loops{"1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};
    const Case cases[] = {
        {editor->tailShapeBox, {"Pluck", "Short", "Open", "Full"}},
        {editor->filterModeBox, {"Low-pass", "High-pass", "Band-pass"}},
        {editor->initialLoopBox, loops},
        {editor->minimumLoopBox, loops},
        {editor->uiSizeBox, {"60%", "75%", "90%", "100%", "125%"}},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ (c.box.getNumItems(), c.items.size());
        for (int i = 0; i < c.items.size(); ++i)
        {
            EXPECT_EQ (c.box.getItemText (i), c.items[i]);
            EXPECT_EQ (c.box.getItemId (i), i + 1);
        }
    }
    // Until the first timer tick.
    EXPECT_EQ (editor->tailShapeBox.getText(), juce::String ("Tail shape"));
    EXPECT_EQ (editor->tailShapeBox.getSelectedId(), 0);
}

TEST_F (Construction, SlidersHaveTheirTextBoxesAndDragSettings)
{
    struct Case
    {
        juce::Slider& slider;
        juce::Slider::TextEntryBoxPosition position;
        int width, height;
    };
    std::vector<Case> cases{
        {editor->tightenKnob, juce::Slider::NoTextBox, 0, 0},
        {editor->decayKnob, juce::Slider::NoTextBox, 0, 0},
    };
    for (auto& knob : editor->effectKnobs)
        cases.push_back ({knob, juce::Slider::TextBoxBelow, 90, 23});
    for (auto& slider : editor->mainSliders)
        cases.push_back ({slider, juce::Slider::TextBoxBelow, 90, 22});

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.slider.getComponentID());
        EXPECT_EQ (c.slider.getTextBoxPosition(), c.position);
        if (c.position != juce::Slider::NoTextBox)
        {
            EXPECT_EQ (c.slider.getTextBoxWidth(), c.width);
            EXPECT_EQ (c.slider.getTextBoxHeight(), c.height);
            EXPECT_TRUE (c.slider.isTextBoxEditable());
        }
    }

    EXPECT_EQ (editor->tightenKnob.getMouseDragSensitivity(), 130);
    EXPECT_EQ (editor->decayKnob.getMouseDragSensitivity(), 160);
    // The others keep the framework's default.
    EXPECT_EQ (editor->mainSliders[VorlEditor::cutoff].getMouseDragSensitivity(),
               juce::Slider().getMouseDragSensitivity());
}

struct Binding
{
    const char* id;
    std::function<juce::Slider&(VorlEditor&)> slider;
};

std::vector<Binding> sliderBindings()
{
    std::vector<Binding> b{
        {"tighten", [] (E& e) -> juce::Slider& { return e.tightenKnob; }},
        {"decay", [] (E& e) -> juce::Slider& { return e.decayKnob; }},
        {"resonance", [] (E& e) -> juce::Slider& { return e.effectKnobs[E::resonance]; }},
        {"roomTime", [] (E& e) -> juce::Slider& { return e.effectKnobs[E::roomTime]; }},
        {"roomTone", [] (E& e) -> juce::Slider& { return e.effectKnobs[E::roomTone]; }},
    };
    const char* mainIds[] = {"sweep", "mix",    "crush",  "output", "tempo", "cutoff",
                             "drive", "chorus", "phaser", "delay",  "room"};
    for (size_t i = 0; i < 11; ++i)
        b.push_back ({mainIds[i], [i] (E& e) -> juce::Slider& { return e.mainSliders[i]; }});
    return b;
}

TEST_F (Construction, SlidersFollowTheirParametersBothWays)
{
    for (const auto& b : sliderBindings())
    {
        SCOPED_TRACE (b.id);
        auto& slider = b.slider (*editor);
        auto& param = parameter (processor, b.id);
        const auto range = param.getNormalisableRange();
        EXPECT_FLOAT_EQ ((float) slider.getMinimum(), range.start);
        EXPECT_FLOAT_EQ ((float) slider.getMaximum(), range.end);
        EXPECT_FLOAT_EQ ((float) slider.getValue(), parameterDefault (processor, b.id));

        // Host to control: three-quarters of the travel.
        param.setValueNotifyingHost (0.75f);
        EXPECT_NEAR (slider.getValue(), range.snapToLegalValue (range.convertFrom0to1 (0.75f)), 1e-3);

        // Control to parameter: a quarter of the range, snapped to the grid.
        const auto target = range.snapToLegalValue (range.start + 0.25f * (range.end - range.start));
        slider.setValue (target, juce::sendNotificationSync);
        EXPECT_NEAR (parameterValue (processor, b.id), target, 1e-3);
    }
}

TEST_F (Construction, ButtonsAndCombosFollowTheirParametersBothWays)
{
    struct ButtonCase
    {
        const char* id;
        juce::Button& button;
    };
    const ButtonCase buttons[] = {{"capture", editor->captureButton},
                                  {"manualMode", editor->manualToggle},
                                  {"host", editor->hostToggle}};
    for (const auto& c : buttons)
    {
        SCOPED_TRACE (c.id);
        const auto initial = parameterValue (processor, c.id) >= 0.5f;
        EXPECT_EQ (c.button.getToggleState(), initial);
        setParameter (processor, c.id, initial ? 0.0f : 1.0f);
        EXPECT_EQ (c.button.getToggleState(), !initial);
        c.button.setToggleState (initial, juce::sendNotificationSync);
        EXPECT_EQ (parameterValue (processor, c.id) >= 0.5f, initial);
    }

    struct ComboCase
    {
        const char* id;
        juce::ComboBox& box;
        int defaultIndex;
    };
    const ComboCase combos[] = {{"start", editor->initialLoopBox, 2},
                                {"end", editor->minimumLoopBox, 6},
                                {"filterMode", editor->filterModeBox, 0}};
    for (const auto& c : combos)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (c.box.getSelectedId(), c.defaultIndex + 1);
        setParameter (processor, c.id, 1.0f);
        EXPECT_EQ (c.box.getSelectedId(), 2);
        c.box.setSelectedId (3, juce::sendNotificationSync);
        EXPECT_EQ (parameterValue (processor, c.id), 2.0f);
    }
}

TEST_F (Construction, DoubleClickReturnsEverySliderToItsDefault)
{
    EXPECT_DOUBLE_EQ (editor->tightenKnob.getDoubleClickReturnValue(), 0.0);
    EXPECT_DOUBLE_EQ (editor->decayKnob.getDoubleClickReturnValue(), 100.0);
    for (const auto& b : sliderBindings())
    {
        SCOPED_TRACE (b.id);
        auto& slider = b.slider (*editor);
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
        EXPECT_FLOAT_EQ ((float) slider.getDoubleClickReturnValue(), parameterDefault (processor, b.id));
    }
}

TEST (CaptureButton, ShowsReleaseAtOnceWhenOpenedWhileCapturing)
{
    VorlProcessor processor;
    setParameter (processor, "capture", 1.0f);
    VorlEditor editor (processor);
    EXPECT_TRUE (editor.captureButton.getToggleState());
    EXPECT_EQ (editor.captureButton.getButtonText(), juce::String ("RELEASE"));
}

TEST_F (Construction, ControlsAndTooltipsUseTheEditorsLook)
{
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->look);
    for (auto* child : editor->getChildren())
        EXPECT_EQ (&child->getLookAndFeel(), &editor->look);
}

} // namespace
