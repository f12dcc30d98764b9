/*
 * Builds the plugin's editor from a table of controls and keeps it in step with the processor.
 * Each row becomes a component tied to its parameter by an attachment, which carries user edits
 * and automation. State without a control, such as the loop's length or the contraction's
 * progress, is polled on a 24 Hz timer that ends in a repaint. Layout and painting use 760 by 700
 * base coordinates, which one scale factor turns into the current size. Painting puts fresh texts
 * and curves over a background that depends on the size alone and so can be cached.
 */
#include "editor/VorlEditor.h"

#include "editor/EditorMath.h"
#include "params/FactoryPresets.h"
#include "plugin/VorlProcessor.h"

#include <optional>

using namespace vorl;
using editor::ValueFormat;

namespace
{

// An empty result for `own` tells addControl() to leave the text functions that the slider's
// attachment installed.
std::optional<ValueFormat> valueFormat (params::Text text)
{
    switch (text)
    {
    case params::Text::own:
        return std::nullopt;
    case params::Text::percent:
        return ValueFormat::percent;
    case params::Text::seconds:
        return ValueFormat::seconds;
    case params::Text::decibels:
        return ValueFormat::decibels;
    case params::Text::whole:
        return ValueFormat::whole;
    case params::Text::frequency:
        return ValueFormat::frequency;
    }
    return std::nullopt;
}

juce::Rectangle<int> rectangle (editor::Box box)
{
    return {box.x, box.y, box.width, box.height};
}

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

const auto left = juce::Justification::centredLeft;
const auto right = juce::Justification::centredRight;
const auto centred = juce::Justification::centred;

// Position, box and font height are in base units, so the caller has to scale the context first:
// at scale 1.25 a height of 12 comes out as 15 pixels. Text too long for its box ends in an
// ellipsis.
void text (juce::Graphics& g, juce::Colour colour, float height, const juce::String& content, int x, int y,
           int w, int h, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (boldFont (height));
    g.drawText (content, x, y, w, h, justification, true);
}

void setTextFunctions (juce::Slider& slider, ValueFormat format)
{
    slider.textFromValueFunction = [format] (double value) { return editor::valueToText (format, value); };
    slider.valueFromTextFunction = [format] (const juce::String& text)
    { return editor::textToValue (format, text); };
}

} // namespace

VorlEditor::VorlEditor (VorlProcessor& p)
    : AudioProcessorEditor (p), vorlProcessor (p), loopView (p.loopPicture())
{
    // Setting the resize limits below already resizes the editor into them,
    // and every resize stores its scale; keep the saved one for the opening size.
    const auto savedScale = vorlProcessor.uiScale.load();

    setLookAndFeel (&look);

    // Rows are added before the resize limits further down, so the first resize already finds the
    // controls to place.
    bound.reserve (std::size (editor::controlTable));
    for (const auto& row : editor::controlTable)
        addControl (row);

    // The click handler keeps this reference. It stays good when the entry moves within `bound`,
    // because the component itself lives on the heap.
    auto& capture = button (params::capture);
    capture.setButtonText (captureButtonText());
    // A loop held by played notes reads RELEASE too, and a click lets go of
    // the notes; the click must not turn the capture parameter on as well.
    capture.onClick = [this, &capture]
    {
        // The toggle has already flipped when onClick runs. If that click turned it on, it is
        // turned off again with a notification, so the attachment passes the off state to the
        // parameter. The notification runs this handler a second time, where the toggle is off and
        // the inner branch is skipped.
        if (!vorlProcessor.midiHoldsLoop.load())
            return;
        vorlProcessor.midiReleaseRequested.store (true);
        if (capture.getToggleState())
            capture.setToggleState (false, juce::sendNotificationSync);
    };

    tailShapeBox.setComponentID ("tailPreset");
    tailShapeBox.addItemList (editor::tailShapeItems(), 1);
    addAndMakeVisible (tailShapeBox);
    tailShapeBox.setText ("Tail shape", juce::dontSendNotification);
    tailShapeBox.onChange = [this]
    {
        // Notifying lets the decay slider's attachment write the new value to the parameter; a
        // silent change would move just the knob.
        slider (params::decay)
            .setValue (editor::tailPresetDecay (tailShapeBox.getSelectedId()), juce::sendNotificationSync);
    };

    presetBox.setComponentID ("preset");
    // Menu IDs are the program index plus one, because a combo box uses 0 for no selection: preset
    // 0 has ID 1, and picking it calls setCurrentProgram (0).
    for (std::size_t i = 0; i < params::presetCount; ++i)
        presetBox.addItem (params::factoryPresets[i].name, (int) i + 1);
    presetBox.setTooltip ("Factory presets. Loading one keeps a playing loop, the tempo and the capture.");
    addAndMakeVisible (presetBox);
    presetBox.onChange = [this]
    {
        if (const auto id = presetBox.getSelectedId(); id > 0)
            vorlProcessor.setCurrentProgram (id - 1);
    };
    showPreset();

    addAndMakeVisible (loopView);
    // A first copy of the picture, so a paint before the first timer tick already shows a running
    // loop.
    loopView.refresh (slider (params::decay).getValue());

    // Sliders make their text boxes when the box style is set, before they
    // are added here, and so take the framework's default colours; tell every
    // control of the editor's look once more now that all are in place.
    sendLookAndFeelChange();

    uiSizeBox.setComponentID ("uiSize");
    uiSizeBox.addItemList (editor::uiSizeItems(), 1);
    // A placeholder: resized() replaces it with the percentage of the real scale.
    uiSizeBox.setSelectedId (3, juce::dontSendNotification);
    addAndMakeVisible (uiSizeBox);
    uiSizeBox.onChange = [this]
    {
        // The new size comes back through resized(), which stores the scale and rewrites this
        // menu's text.
        const auto size = editor::sizeForPercent (editor::uiSizePercent (uiSizeBox.getSelectedId()));
        setSize (size.x, size.y);
    };

    // Both limits come from sizeForScale(), so dragging stops at the same range the saved scale is
    // held to; the upper one, 1.25, is 950 by 875. The fixed ratio lets one factor serve both
    // axes.
    setResizable (true, true);
    setResizeLimits (editor::sizeForScale (editor::minScale).x, editor::sizeForScale (editor::minScale).y,
                     editor::sizeForScale (editor::maxScale).x, editor::sizeForScale (editor::maxScale).y);
    getConstrainer()->setFixedAspectRatio ((double) editor::baseWidth / (double) editor::baseHeight);

    // Stays empty when no primary display is reported; initialScale() then applies just the
    // allowed range and not the fit to the screen.
    std::optional<juce::Rectangle<int>> userArea;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;
    const auto size = editor::sizeForScale (editor::initialScale (savedScale, userArea));
    setSize (size.x, size.y);

    startTimerHz (24);
}

// Makes one control in a fixed order: component, attachment, text functions, label. The attachment
// needs a finished component, and the text functions have to follow the attachment.
void VorlEditor::addControl (const editor::ControlRow& row)
{
    using editor::Style;
    auto& state = vorlProcessor.parameters;
    const auto& parameter = params::table[row.parameter];
    BoundControl control;
    // Keeps the row's address, so `row` must be an entry of a table that outlives the editor, not
    // a temporary.
    control.row = &row;

    switch (row.style)
    {
    case Style::textButton:
    case Style::toggle:
    {
        std::unique_ptr<juce::Button> button;
        if (row.style == Style::textButton)
            button = std::make_unique<juce::TextButton>();
        else
            button = std::make_unique<juce::ToggleButton>();
        button->setButtonText (row.caption);
        // A text button does not toggle on its own, and its attachment reads the toggle state as
        // the parameter's value.
        button->setClickingTogglesState (true);
        button->setTooltip (row.tooltip);
        control.component = std::move (button);
        break;
    }
    case Style::menu:
    {
        auto box = std::make_unique<juce::ComboBox>();
        // The items have to be in place before the attachment is made, since the attachment
        // selects the current choice by its position among them.
        box->addItemList (params::choiceTexts (parameter), 1);
        box->setTooltip (row.tooltip);
        control.component = std::move (box);
        break;
    }
    case Style::bigKnob:
    case Style::knob:
    case Style::slider:
    {
        auto slider = std::make_unique<juce::Slider>();
        slider->setSliderStyle (row.style == Style::slider ? juce::Slider::LinearHorizontal
                                                           : juce::Slider::RotaryHorizontalVerticalDrag);
        // A height of 0 means the knob has no value box below it.
        if (row.valueBoxHeight > 0)
            slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, row.valueBoxHeight);
        else
            slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // With 0 the slider keeps its default drag distance.
        if (row.dragSensitivity > 0)
            slider->setMouseDragSensitivity (row.dragSensitivity);
        slider->setTooltip (row.tooltip);
        control.component = std::move (slider);
        break;
    }
    }

    auto& component = *control.component;
    component.setComponentID (parameter.id);
    addAndMakeVisible (component);

    // The component's actual class picks the attachment, so a new style built on one of these
    // three classes needs no change here.
    if (auto* slider = dynamic_cast<juce::Slider*> (&component))
    {
        // Creating the attachment sets the slider's text functions, so the editor's own go in
        // afterwards or they would be overwritten. Changing them does not rewrite the value box,
        // hence the updateText() call.
        control.sliderAttachment = std::make_unique<SliderAttachment> (state, parameter.id, *slider);
        if (const auto format = valueFormat (parameter.text))
            setTextFunctions (*slider, *format);
        slider->updateText();
    }
    else if (auto* button = dynamic_cast<juce::Button*> (&component))
        control.buttonAttachment = std::make_unique<ButtonAttachment> (state, parameter.id, *button);
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
        control.comboBoxAttachment = std::make_unique<ComboBoxAttachment> (state, parameter.id, *box);

    if (editor::hasLabel (row))
    {
        control.label = std::make_unique<juce::Label>();
        auto& label = *control.label;
        label.setText (row.caption, juce::dontSendNotification);
        label.setFont (boldFont (11.0f));
        label.setColour (juce::Label::textColourId, palette::labelText);
        label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
    }

    // Moving the entry hands over the pointers but leaves component, label and attachments at
    // their addresses, so what refers to them still holds.
    bound.push_back (std::move (control));
}

VorlEditor::~VorlEditor()
{
    // `look` is a member and is destroyed before the Component base class, so the editor has to
    // let go of it here.
    setLookAndFeel (nullptr);
}

// Searches `bound` in table order, so it works only once the constructor has added the rows. With
// no match the fallback returns the first control, which also requires that `bound` is not empty.
juce::Component& VorlEditor::control (params::Index parameter) const
{
    for (const auto& c : bound)
        if (c.row->parameter == parameter)
            return *c.component;
    jassertfalse; // every parameter has a control
    return *bound.front().component;
}

// This and the next two casts are to references, so asking for the wrong kind of control throws
// std::bad_cast instead of giving null.
juce::Slider& VorlEditor::slider (params::Index parameter) const
{
    return dynamic_cast<juce::Slider&> (control (parameter));
}

juce::Button& VorlEditor::button (params::Index parameter) const
{
    return dynamic_cast<juce::Button&> (control (parameter));
}

juce::ComboBox& VorlEditor::menu (params::Index parameter) const
{
    return dynamic_cast<juce::ComboBox&> (control (parameter));
}

// Null means either that the row has no label or that no row has this parameter, so callers have
// to check.
juce::Label* VorlEditor::labelOf (params::Index parameter) const
{
    for (const auto& c : bound)
        if (c.row->parameter == parameter)
            return c.label.get();
    return nullptr;
}

// Bounds are set in base coordinates and the scale is applied as a transform about the editor's
// origin, which moves and enlarges each child together. At scale 1.25 the size menu, placed at
// 650, 24, appears at 812.5, 30.
void VorlEditor::resized()
{
    uiSizeBox.setBounds (650, 24, 85, 28);
    tailShapeBox.setBounds (40, 347, 150, 27);
    presetBox.setBounds (436, 46, 200, 28);
    loopView.setBounds (LoopView::place);
    for (auto& c : bound)
    {
        c.component->setBounds (rectangle (c.row->place));
        if (c.label != nullptr)
            c.label->setBounds (rectangle (c.row->captionPlace));
    }

    const auto scale = editor::scaleForSize (getWidth(), getHeight());
    vorlProcessor.uiScale.store (scale);
    // Must stay silent: a notification would run onChange, which calls setSize() again from inside
    // this resize.
    uiSizeBox.setText (editor::scalePercentText (scale), juce::dontSendNotification);

    const auto transform = juce::AffineTransform::scale (scale);
    uiSizeBox.setTransform (transform);
    tailShapeBox.setTransform (transform);
    presetBox.setTransform (transform);
    loopView.setTransform (transform);
    for (auto& c : bound)
    {
        c.component->setTransform (transform);
        if (c.label != nullptr)
            c.label->setTransform (transform);
    }
}

// The loaded preset's name as the menu's text, marked once a control has
// moved; a modified preset's text is no entry, so picking it reloads it.
void VorlEditor::showPreset()
{
    // Runs at each timer tick, so the box is touched just when its text differs. The silent update
    // keeps the preset from being loaded again.
    const auto text = editor::presetText (vorlProcessor.presetName(), vorlProcessor.presetModified());
    if (presetBox.getText() != text)
        presetBox.setText (text, juce::dontSendNotification);
}

// Waiting outranks holding, so an armed release reads ARMED even while the toggle is on or notes
// hold the loop.
juce::String VorlEditor::captureButtonText() const
{
    // A capture or a release that waits for the quantize grid's next line.
    if (vorlProcessor.captureArmed.load() || vorlProcessor.releaseArmed.load())
        return "ARMED";
    const bool holding = button (params::capture).getToggleState() || vorlProcessor.midiHoldsLoop.load();
    return holding ? "RELEASE" : "CAPTURE";
}

void VorlEditor::timerCallback()
{
    // The selector follows the decay knob silently. tailPresetItem() accepts values within 0.05,
    // so a notification here would pull a decay lying 0.04 beside a shape onto that shape's exact
    // value.
    if (const auto item = editor::tailPresetItem (slider (params::decay).getValue()); item != 0)
        tailShapeBox.setSelectedId (item, juce::dontSendNotification);
    else
        tailShapeBox.setText ("Custom tail", juce::dontSendNotification);

    button (params::capture).setButtonText (captureButtonText());
    showPreset();

    // Manual mode follows the tighten knob; otherwise the loop contracts over `sweep` beats.
    const auto manual = button (params::manualMode).getToggleState();
    // Just one of the two knobs is usable at a time, the one that drives the contraction in the
    // current mode.
    control (params::tighten).setEnabled (manual);
    control (params::sweep).setEnabled (!manual);

    // The tighten knob draws the contraction's progress without touching the parameter.
    auto& tighten = slider (params::tighten);
    const auto progress = vorlProcessor.contractionProgress.load();
    // Zero counts as running, as a contraction starts there; a negative progress means none. At
    // 0.5 the knob draws 50, and once the contraction ends, removing the property brings back the
    // parameter's own value.
    if (progress >= 0.0f)
        tighten.getProperties().set (editor::shownValueProperty,
                                     editor::tightenKnobValue (tighten.getValue(), progress));
    else
        tighten.getProperties().remove (editor::shownValueProperty);

    // MANUAL BPM is unused while the host's tempo is; it still follows automation.
    control (params::tempo).setEnabled (!vorlProcessor.tempoFromHost.load());

    // The copy is taken before the repaint, so paint() and the loop view decide from the same
    // state whether a loop shows.
    loopView.refresh (slider (params::decay).getValue());
    repaint();
}

void VorlEditor::paint (juce::Graphics& g)
{
    // The cache holds one image pixel per editor pixel, so it is only used
    // where drawing it is an exact copy: no extra scaling from the display.
    if (useBackgroundCache &&
        juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
    {
        // The size is the cache's sole key, so anything that changes at a constant size belongs in
        // paint(), not in paintBackground().
        if (backgroundCache.getWidth() != getWidth() || backgroundCache.getHeight() != getHeight())
        {
            // The image is left uncleared because the background's gradient fills the whole area
            // first.
            backgroundCache =
                juce::Image (juce::Image::RGB, std::max (1, getWidth()), std::max (1, getHeight()), false);
            juce::Graphics cacheGraphics (backgroundCache);
            paintBackground (cacheGraphics);
        }
        g.drawImageAt (backgroundCache, 0, 0);
    }
    else
    {
        paintBackground (g);
    }

    // From here on drawing is in base coordinates. Both branches above leave the context unscaled,
    // so this is applied once.
    g.addTransform (juce::AffineTransform::scale (editor::scaleForSize (getWidth(), getHeight())));

    const auto decayPercent = slider (params::decay).getValue();
    const auto loopMs = displayLoopMs();

    // None of these overlaps anything in the background drawn after it, so
    // drawing them after the whole background leaves the same picture.
    text (g, palette::mint, 12, editor::tightenCaption (button (params::manualMode).getToggleState()), 245,
          90, 270, 22, centred);
    text (g, palette::mint, 12, editor::tailReadout (decayPercent, loopMs), 28, 325, 174, 20, centred);
    // A playing loop draws the envelope across itself, over its waveform.
    if (!loopView.showsLoop())
        paintEnvelope (g, decayPercent);
    text (g, palette::mint, 11, editor::loopLengthText (loopMs), 638, 345, 82, 18, right);
    text (g, palette::statusText, 10, tightenHintText(), 234, 313, 292, 17, centred);
    text (g, palette::statusText, 12, statusText(), 215, 376, 518, 20, centred);
}

// Start and end go in as raw choice indices, read from the parameters and not from the menus'
// texts. They matter just while no loop plays, when the length is predicted.
double VorlEditor::displayLoopMs() const
{
    auto& state = vorlProcessor.parameters;
    return editor::displayLoopMs (vorlProcessor.loopLengthMs.load(), vorlProcessor.displayBpm.load(),
                                  state.getRawParameterValue (params::id (params::start))->load(),
                                  state.getRawParameterValue (params::id (params::end))->load(),
                                  slider (params::tighten).getValue());
}

// The first matching state wins. An armed release is tested before the loop's length because the
// loop still plays while it waits; the other way round, its message would never show.
juce::String VorlEditor::statusText() const
{
    const auto loopLengthMs = vorlProcessor.loopLengthMs.load();
    const auto bpm = vorlProcessor.displayBpm.load();
    const auto hostTempo = vorlProcessor.tempoFromHost.load();
    if (vorlProcessor.releaseArmed.load())
        return editor::armedLine (menu (params::quantize).getText(), true);
    if (loopLengthMs > 0.0f)
        return editor::statusLine (loopLengthMs, displayLoopMs(), bpm, hostTempo);
    if (const auto livePassMs = vorlProcessor.livePassMs.load(); livePassMs > 0.0f)
        return editor::livePassLine (livePassMs, bpm, hostTempo);
    if (vorlProcessor.captureArmed.load())
        return editor::armedLine (menu (params::quantize).getText());
    // A refused saved state says so until a loop plays or a state loads.
    if (const auto refused = vorlProcessor.stateStatus(); refused.isNotEmpty())
        return refused;
    // No loop plays at this point, so the length in this line is the prediction.
    return editor::statusLine (loopLengthMs, displayLoopMs(), bpm, hostTempo);
}

juce::String VorlEditor::tightenHintText() const
{
    return editor::tightenHint (button (params::manualMode).getToggleState(),
                                vorlProcessor.contractionProgress.load(), slider (params::sweep).getValue());
}

void VorlEditor::paintBackground (juce::Graphics& g) const
{
    // When paint() draws straight to the screen, it scales the same context again afterwards.
    // Without this restore, a scale of 1.25 would become 1.5625 for the texts and curves.
    const juce::Graphics::ScopedSaveState saved (g);

    // Filled before the transform, since the gradient's end point is the editor's real size and
    // not a base coordinate.
    g.setGradientFill (juce::ColourGradient (palette::backgroundTop, 0.0f, 0.0f, palette::backgroundBottom,
                                             (float) getWidth(), (float) getHeight(), false));
    g.fillAll();

    g.addTransform (juce::AffineTransform::scale (editor::scaleForSize (getWidth(), getHeight())));

    const std::array<juce::Rectangle<float>, 5> panels{{
        {20.0f, 86.0f, 720.0f, 312.0f},
        {20.0f, 400.0f, 720.0f, 87.0f},
        {20.0f, 493.0f, 354.0f, 115.0f},
        {386.0f, 493.0f, 354.0f, 115.0f},
        {20.0f, 614.0f, 720.0f, 61.0f},
    }};
    for (auto& panel : panels)
    {
        g.setColour (palette::panelFill);
        g.fillRoundedRectangle (panel, 12.0f);
        g.setColour (palette::panelOutline);
        g.drawRoundedRectangle (panel, 12.0f, 1.0f);
    }

    text (g, palette::headerText, 12, "TESSARAY / PERFORMANCE FX", 32, 22, 490, 22, left);
    text (g, palette::labelText, 11, "PRESET", 436, 26, 200, 18, centred);
    text (g, palette::titleText, 52, "VORL", 30, 46, 250, 62, left);
    text (g, palette::mint, 12, "DECAY / TAIL", 28, 196, 174, 22, centred);
    text (g, palette::hintText, 10, "SHORTER                 LONGER", 36, 375, 156, 16, centred);
    text (g, palette::hintText, 11, "ONE REPEAT / TAIL", 546, 249, 174, 20, left);

    g.setColour (palette::envelopeBox);
    g.fillRoundedRectangle (544.0f, 273.0f, 174.0f, 68.0f, 6.0f);
    g.setColour (palette::envelopeGrid);
    for (const auto x : {589.0f, 630.0f, 671.0f})
        g.drawLine (x, 277.0f, x, 337.0f);

    // The fixed left end of the time axis; the right end, the loop's length, changes and is drawn
    // in paint().
    text (g, palette::mint, 11, "0 ms", 546, 345, 64, 18, left);
    text (g, palette::effectCaption, 11, "FILTER / 12 dB", 34, 495, 180, 18, left);
    text (g, palette::effectCaption, 11, "RESONANCE", 271, 513, 93, 18, centred);
    text (g, palette::effectCaption, 11, "STEREO ROOM", 400, 495, 240, 18, left);
    text (g, palette::effectCaption, 11, "TIME", 505, 513, 96, 18, centred);
    text (g, palette::effectCaption, 11, "TONE", 612, 513, 96, 18, centred);
    text (g, palette::headerText, 10, "LIVE CAPTURE / v0.6.0", 32, 679, 390, 18, left);
}

// Expects a context already scaled to base coordinates, since the curve's points are given in
// them.
void VorlEditor::paintEnvelope (juce::Graphics& g, double decayPercent)
{
    const auto points = editor::envelopeCurve (decayPercent);
    juce::Path curve;
    curve.startNewSubPath (points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        curve.lineTo (points[i]);

    // A copy is closed along the silence level at y 336 for the fill. The curve itself stays open,
    // so the stroke draws no line along the bottom or sides, and coming last it lies over the
    // wash.
    auto area = curve;
    area.lineTo (714.0f, 336.0f);
    area.lineTo (548.0f, 336.0f);
    area.closeSubPath();
    g.setColour (palette::mintWash);
    g.fillPath (area);

    g.setColour (palette::mint);
    g.strokePath (curve, juce::PathStrokeType (2.4f));
}
