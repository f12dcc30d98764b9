#pragma once

#include "editor/VorlLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class VorlProcessor;

// The plug-in's window: every control bound to its parameter, laid out on a
// 760 x 700 base and scaled as a whole, over a painted status display.
// The controls are public so that tests and the snapshot renderer can reach
// them; the editor itself changes them only through the attachments.
class VorlEditor : public juce::AudioProcessorEditor, public juce::Timer
{
  public:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // Positions in `effectKnobs`.
    enum EffectKnob
    {
        resonance,
        roomTime,
        roomTone
    };

    // Positions in `mainSliders`; each one's label is `labels[index + 2]`.
    enum MainSlider
    {
        sweep,
        mix,
        crush,
        output,
        tempo,
        cutoff,
        drive,
        chorus,
        phaser,
        delay,
        room
    };

    explicit VorlEditor (VorlProcessor& processor);
    ~VorlEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    VorlProcessor& vorlProcessor;
    VorlLook look;

    juce::TextButton captureButton;
    juce::ToggleButton hostToggle;
    juce::ComboBox uiSizeBox, tailShapeBox, filterModeBox;

    std::array<juce::Slider, 3> effectKnobs;
    std::array<std::unique_ptr<SliderAttachment>, 3> effectKnobAttachments;
    std::unique_ptr<ComboBoxAttachment> filterModeAttachment;

    juce::ToggleButton manualToggle;
    juce::Slider tightenKnob, decayKnob;
    juce::ComboBox initialLoopBox, minimumLoopBox;
    std::array<juce::Slider, 11> mainSliders;
    std::array<juce::Label, 13> labels;

    std::unique_ptr<ButtonAttachment> captureAttachment, hostAttachment, manualAttachment;
    std::unique_ptr<SliderAttachment> tightenAttachment, decayAttachment;
    std::array<std::unique_ptr<ComboBoxAttachment>, 2> loopAttachments;
    std::array<std::unique_ptr<SliderAttachment>, 11> mainSliderAttachments;

    juce::TooltipWindow tooltipWindow{this, 500};

    // Whether paint() blits the parts of the picture that never change (the
    // background, panels, fixed texts and the empty envelope box) from an
    // image made once per size. Off, it draws them afresh on every paint.
    bool useBackgroundCache = true;

  private:
    juce::String captureButtonText() const;
    void paintBackground (juce::Graphics& g) const;
    void paintEnvelope (juce::Graphics& g, double decayPercent);

    juce::Image backgroundCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlEditor)
};
