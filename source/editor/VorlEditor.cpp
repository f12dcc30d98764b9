#include "editor/VorlEditor.h"

#include "editor/EditorMath.h"
#include "plugin/VorlProcessor.h"

#include <optional>

using namespace vorl;
using editor::ValueFormat;

namespace
{

// The parameter behind each of `mainSliders` and `effectKnobs`, in their order.
constexpr std::array<params::Index, 11> mainSliderParams{
    params::sweep, params::mix,    params::crush,  params::output, params::tempo, params::cutoff,
    params::drive, params::chorus, params::phaser, params::delay,  params::room};
constexpr std::array<params::Index, 3> effectKnobParams{params::resonance, params::roomTime,
                                                        params::roomTone};

// Sweep keeps its parameter's own text ("8.00").
const std::array<std::optional<ValueFormat>, 11> mainSliderFormats{
    std::nullopt,         ValueFormat::percent,   ValueFormat::percent, ValueFormat::decibels,
    ValueFormat::whole,   ValueFormat::frequency, ValueFormat::percent, ValueFormat::percent,
    ValueFormat::percent, ValueFormat::percent,   ValueFormat::percent};

constexpr std::array<ValueFormat, 3> effectKnobFormats{ValueFormat::percent, ValueFormat::seconds,
                                                       ValueFormat::percent};
constexpr std::array<const char*, 3> effectKnobTooltips{
    "Emphasize the cutoff. High resonance can increase level; lower Output if needed.",
    "Room tail time, 0.3 to 6 seconds; separate from each repeat's Tail control.",
    "Dark to airy Room tail. Does not change the dry loop filter."};

constexpr std::array<const char*, 13> labelTexts{
    "INITIAL LOOP", "MINIMUM LOOP", "CONTRACT / BEATS", "DRY / WET", "BIT CRUSH", "OUTPUT / dB", "MANUAL BPM",
    "CUTOFF",       "DRIVE",        "CHORUS",           "PHASER",    "DELAY",     "MIX"};

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

const auto left = juce::Justification::centredLeft;
const auto right = juce::Justification::centredRight;
const auto centred = juce::Justification::centred;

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

VorlEditor::VorlEditor (VorlProcessor& p) : AudioProcessorEditor (p), vorlProcessor (p)
{
    // Setting the resize limits below already resizes the editor into them,
    // and every resize stores its scale; keep the saved one for the opening size.
    const auto savedScale = vorlProcessor.uiScale.load();
    auto& state = vorlProcessor.parameters;

    setLookAndFeel (&look);

    captureButton.setButtonText ("CAPTURE");
    captureButton.setClickingTogglesState (true);
    addAndMakeVisible (captureButton);
    captureButton.setTooltip (
        juce::String ("Capture recent incoming audio. Click again to release. Automate ") +
        params::name (params::capture) + " in your DAW.");
    captureAttachment =
        std::make_unique<ButtonAttachment> (state, params::id (params::capture), captureButton);
    captureButton.setButtonText (captureButtonText());
    // A loop held by played notes reads RELEASE too, and a click lets go of
    // the notes; the click must not turn the capture parameter on as well.
    captureButton.onClick = [this]
    {
        if (!vorlProcessor.midiHoldsLoop.load())
            return;
        vorlProcessor.midiReleaseRequested.store (true);
        if (captureButton.getToggleState())
            captureButton.setToggleState (false, juce::sendNotificationSync);
    };

    tightenKnob.setComponentID (params::id (params::tighten));
    tightenKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    tightenKnob.setMouseDragSensitivity (130);
    tightenKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    tightenKnob.setDoubleClickReturnValue (true, 0.0);
    tightenKnob.setTooltip (
        "Capture audio, then turn clockwise to shorten the loop; counterclockwise reopens it. "
        "Double-click to reset.");
    addAndMakeVisible (tightenKnob);
    tightenAttachment = std::make_unique<SliderAttachment> (state, params::id (params::tighten), tightenKnob);

    decayKnob.setComponentID (params::id (params::decay));
    decayKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    decayKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    decayKnob.setMouseDragSensitivity (160);
    decayKnob.setDoubleClickReturnValue (true, 100.0);
    decayKnob.setTooltip (
        "Each repeat: turn left for a shorter sound, right for a longer tail. The ms readout "
        "estimates when the envelope reaches -60 dB; FULL REPEAT means it extends to the loop "
        "end. The Room TIME controls reverb separately. Double-click for full tail.");
    addAndMakeVisible (decayKnob);
    decayAttachment = std::make_unique<SliderAttachment> (state, params::id (params::decay), decayKnob);

    tailShapeBox.setComponentID ("tailPreset");
    tailShapeBox.addItemList (editor::tailShapeItems(), 1);
    addAndMakeVisible (tailShapeBox);
    tailShapeBox.setText ("Tail shape", juce::dontSendNotification);
    tailShapeBox.onChange = [this] {
        decayKnob.setValue (editor::tailPresetDecay (tailShapeBox.getSelectedId()),
                            juce::sendNotificationSync);
    };

    filterModeBox.setComponentID (params::id (params::filterMode));
    filterModeBox.addItemList (params::filterModeChoices(), 1);
    addAndMakeVisible (filterModeBox);
    filterModeAttachment =
        std::make_unique<ComboBoxAttachment> (state, params::id (params::filterMode), filterModeBox);

    for (size_t i = 0; i < effectKnobs.size(); ++i)
    {
        auto& knob = effectKnobs[i];
        knob.setComponentID (params::id (effectKnobParams[i]));
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 23);
        addAndMakeVisible (knob);
        effectKnobAttachments[i] =
            std::make_unique<SliderAttachment> (state, params::id (effectKnobParams[i]), knob);
        setTextFunctions (knob, effectKnobFormats[i]);
        knob.updateText();
    }
    for (size_t i = 0; i < effectKnobs.size(); ++i)
        effectKnobs[i].setTooltip (effectKnobTooltips[i]);

    manualToggle.setButtonText ("MANUAL");
    addAndMakeVisible (manualToggle);
    manualAttachment =
        std::make_unique<ButtonAttachment> (state, params::id (params::manualMode), manualToggle);
    hostToggle.setButtonText ("HOST SYNC");
    addAndMakeVisible (hostToggle);
    hostAttachment = std::make_unique<ButtonAttachment> (state, params::id (params::host), hostToggle);

    initialLoopBox.addItemList (params::loopLengthChoices(), 1);
    addAndMakeVisible (initialLoopBox);
    loopAttachments[0] =
        std::make_unique<ComboBoxAttachment> (state, params::id (params::start), initialLoopBox);
    labels[0].setText (labelTexts[0], juce::dontSendNotification);
    addAndMakeVisible (labels[0]);
    minimumLoopBox.addItemList (params::loopLengthChoices(), 1);
    addAndMakeVisible (minimumLoopBox);
    loopAttachments[1] =
        std::make_unique<ComboBoxAttachment> (state, params::id (params::end), minimumLoopBox);
    labels[1].setText (labelTexts[1], juce::dontSendNotification);
    addAndMakeVisible (labels[1]);

    for (size_t i = 0; i < mainSliders.size(); ++i)
    {
        auto& slider = mainSliders[i];
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 22);
        addAndMakeVisible (slider);
        mainSliderAttachments[i] =
            std::make_unique<SliderAttachment> (state, params::id (mainSliderParams[i]), slider);
        if (mainSliderFormats[i].has_value())
            setTextFunctions (slider, *mainSliderFormats[i]);
        if (i != cutoff && i != room)
            slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.updateText();

        auto& label = labels[i + 2];
        label.setText (labelTexts[i + 2], juce::dontSendNotification);
        addAndMakeVisible (label);
    }

    for (auto& label : labels)
    {
        label.setFont (boldFont (11.0f));
        label.setColour (juce::Label::textColourId, palette::labelText);
        label.setJustificationType (juce::Justification::centred);
    }

    // Sliders make their text boxes when the box style is set, before they
    // are added here, and so take the framework's default colours; tell every
    // control of the editor's look once more now that all are in place.
    sendLookAndFeelChange();

    uiSizeBox.setComponentID ("uiSize");
    uiSizeBox.addItemList (editor::uiSizeItems(), 1);
    uiSizeBox.setSelectedId (3, juce::dontSendNotification);
    addAndMakeVisible (uiSizeBox);
    uiSizeBox.onChange = [this]
    {
        const auto size = editor::sizeForPercent (editor::uiSizePercent (uiSizeBox.getSelectedId()));
        setSize (size.x, size.y);
    };

    setResizable (true, true);
    setResizeLimits (editor::sizeForScale (editor::minScale).x, editor::sizeForScale (editor::minScale).y,
                     editor::sizeForScale (editor::maxScale).x, editor::sizeForScale (editor::maxScale).y);
    getConstrainer()->setFixedAspectRatio ((double) editor::baseWidth / (double) editor::baseHeight);

    std::optional<juce::Rectangle<int>> userArea;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;
    const auto size = editor::sizeForScale (editor::initialScale (savedScale, userArea));
    setSize (size.x, size.y);

    startTimerHz (24);
}

VorlEditor::~VorlEditor()
{
    setLookAndFeel (nullptr);
}

void VorlEditor::resized()
{
    struct Place
    {
        juce::Component& control;
        juce::Rectangle<int> bounds;
    };

    const std::array<Place, 37> layout{{
        {uiSizeBox, {650, 24, 85, 28}},
        {labels[0], {36, 122, 146, 22}},
        {initialLoopBox, {36, 151, 146, 35}},
        {labels[1], {578, 122, 146, 22}},
        {minimumLoopBox, {578, 151, 146, 35}},
        {tightenKnob, {230, 105, 300, 226}},
        {decayKnob, {42, 216, 146, 110}},
        {manualToggle, {558, 217, 150, 27}},
        {captureButton, {270, 333, 220, 38}},
        {tailShapeBox, {40, 347, 150, 27}},
        {labels[2 + sweep], {25, 402, 130, 20}},
        {mainSliders[sweep], {25, 423, 130, 61}},
        {labels[2 + mix], {170, 402, 130, 20}},
        {mainSliders[mix], {170, 423, 130, 61}},
        {labels[2 + crush], {315, 402, 130, 20}},
        {mainSliders[crush], {315, 423, 130, 61}},
        {labels[2 + output], {460, 402, 130, 20}},
        {mainSliders[output], {460, 423, 130, 61}},
        {labels[2 + tempo], {605, 402, 130, 20}},
        {mainSliders[tempo], {605, 423, 130, 61}},
        {labels[2 + cutoff], {170, 513, 93, 18}},
        {filterModeBox, {36, 535, 124, 29}},
        {mainSliders[cutoff], {170, 531, 93, 70}},
        {effectKnobs[resonance], {271, 531, 93, 70}},
        {labels[2 + room], {398, 513, 96, 18}},
        {mainSliders[room], {398, 531, 96, 70}},
        {effectKnobs[roomTime], {505, 531, 96, 70}},
        {effectKnobs[roomTone], {612, 531, 96, 70}},
        {labels[2 + drive], {32, 616, 156, 18}},
        {mainSliders[drive], {32, 636, 156, 39}},
        {labels[2 + chorus], {212, 616, 156, 18}},
        {mainSliders[chorus], {212, 636, 156, 39}},
        {labels[2 + phaser], {392, 616, 156, 18}},
        {mainSliders[phaser], {392, 636, 156, 39}},
        {labels[2 + delay], {572, 616, 156, 18}},
        {mainSliders[delay], {572, 636, 156, 39}},
        {hostToggle, {587, 674, 145, 22}},
    }};

    for (auto& place : layout)
        place.control.setBounds (place.bounds);

    const auto scale = editor::scaleForSize (getWidth(), getHeight());
    vorlProcessor.uiScale.store (scale);
    uiSizeBox.setText (editor::scalePercentText (scale), juce::dontSendNotification);

    const auto transform = juce::AffineTransform::scale (scale);
    for (auto& place : layout)
        place.control.setTransform (transform);
}

juce::String VorlEditor::captureButtonText() const
{
    const bool holding = captureButton.getToggleState() || vorlProcessor.midiHoldsLoop.load();
    return holding ? "RELEASE" : "CAPTURE";
}

void VorlEditor::timerCallback()
{
    if (const auto item = editor::tailPresetItem (decayKnob.getValue()); item != 0)
        tailShapeBox.setSelectedId (item, juce::dontSendNotification);
    else
        tailShapeBox.setText ("Custom tail", juce::dontSendNotification);

    captureButton.setButtonText (captureButtonText());

    const auto manual = manualToggle.getToggleState();
    tightenKnob.setEnabled (manual);
    mainSliders[sweep].setEnabled (!manual);

    repaint();
}

void VorlEditor::paint (juce::Graphics& g)
{
    // The cache holds one image pixel per editor pixel, so it is only used
    // where drawing it is an exact copy: no extra scaling from the display.
    if (useBackgroundCache &&
        juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
    {
        if (backgroundCache.getWidth() != getWidth() || backgroundCache.getHeight() != getHeight())
        {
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

    g.addTransform (juce::AffineTransform::scale (editor::scaleForSize (getWidth(), getHeight())));

    const auto decayPercent = decayKnob.getValue();
    const auto loopLengthMs = vorlProcessor.loopLengthMs.load();
    const auto bpm = vorlProcessor.displayBpm.load();
    const auto loopMs = editor::displayLoopMs (
        loopLengthMs, bpm, vorlProcessor.parameters.getRawParameterValue (params::id (params::start))->load(),
        vorlProcessor.parameters.getRawParameterValue (params::id (params::end))->load(),
        tightenKnob.getValue());

    // None of these overlaps anything in the background drawn after it, so
    // drawing them after the whole background leaves the same picture.
    text (g, palette::mint, 12, editor::tightenCaption (manualToggle.getToggleState()), 245, 90, 270, 22,
          centred);
    text (g, palette::mint, 12, editor::tailReadout (decayPercent, loopMs), 28, 325, 174, 20, centred);
    paintEnvelope (g, decayPercent);
    text (g, palette::mint, 11, editor::loopLengthText (loopMs), 638, 345, 82, 18, right);
    // A refused saved state says so until a loop plays or a state loads.
    auto status = editor::statusLine (loopLengthMs, loopMs, bpm);
    if (const auto refused = vorlProcessor.stateStatus(); refused.isNotEmpty() && loopLengthMs <= 0.0f)
        status = refused;
    text (g, palette::statusText, 12, status, 215, 376, 518, 20, centred);
}

void VorlEditor::paintBackground (juce::Graphics& g) const
{
    const juce::Graphics::ScopedSaveState saved (g);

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
    text (g, palette::titleText, 52, "VORL", 30, 46, 250, 62, left);
    text (g, palette::mint, 14, "CAPTURE / SHAPE / PERFORM", 300, 50, 307, 24, right);
    text (g, palette::mint, 12, "DECAY / TAIL", 28, 196, 174, 22, centred);
    text (g, palette::hintText, 10, "SHORTER                 LONGER", 36, 375, 156, 16, centred);
    text (g, palette::hintText, 11, "ONE REPEAT / TAIL", 546, 249, 174, 20, left);

    g.setColour (palette::envelopeBox);
    g.fillRoundedRectangle (544.0f, 273.0f, 174.0f, 68.0f, 6.0f);
    g.setColour (palette::envelopeGrid);
    for (const auto x : {589.0f, 630.0f, 671.0f})
        g.drawLine (x, 277.0f, x, 337.0f);

    text (g, palette::mint, 11, "0 ms", 546, 345, 64, 18, left);
    text (g, palette::statusText, 10, "DRAG TO SHORTEN / REOPEN", 234, 313, 292, 17, centred);
    text (g, palette::effectCaption, 11, "FILTER / 12 dB", 34, 495, 180, 18, left);
    text (g, palette::effectCaption, 11, "RESONANCE", 271, 513, 93, 18, centred);
    text (g, palette::effectCaption, 11, "STEREO ROOM", 400, 495, 240, 18, left);
    text (g, palette::effectCaption, 11, "TIME", 505, 513, 96, 18, centred);
    text (g, palette::effectCaption, 11, "TONE", 612, 513, 96, 18, centred);
    text (g, palette::headerText, 10, "LIVE CAPTURE / v0.5.0", 32, 679, 390, 18, left);
}

void VorlEditor::paintEnvelope (juce::Graphics& g, double decayPercent)
{
    const auto points = editor::envelopeCurve (decayPercent);
    juce::Path curve;
    curve.startNewSubPath (points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        curve.lineTo (points[i]);

    auto area = curve;
    area.lineTo (714.0f, 336.0f);
    area.lineTo (548.0f, 336.0f);
    area.closeSubPath();
    g.setColour (palette::mintWash);
    g.fillPath (area);

    g.setColour (palette::mint);
    g.strokePath (curve, juce::PathStrokeType (2.4f));
}
