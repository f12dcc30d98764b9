#pragma once

#include "editor/ControlTable.h"
#include "editor/LoopView.h"
#include "editor/VorlLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class VorlProcessor;

// The plug-in's window: one control per row of the control table, each bound
// to its parameter, laid out on a 760 x 700 base and scaled as a whole, over
// a painted status display. Tests and the snapshot renderer reach the
// controls through the accessors; the editor itself changes them only
// through the attachments.
class VorlEditor : public juce::AudioProcessorEditor, public juce::Timer
{
  public:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // One row of the control table made real. Only the attachment its kind
    // needs is set; declared after the control, they are destroyed first.
    struct BoundControl
    {
        const vorl::editor::ControlRow* row = nullptr;
        std::unique_ptr<juce::Component> component;
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<SliderAttachment> sliderAttachment;
        std::unique_ptr<ButtonAttachment> buttonAttachment;
        std::unique_ptr<ComboBoxAttachment> comboBoxAttachment;
    };

    explicit VorlEditor (VorlProcessor& processor);
    ~VorlEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    VorlProcessor& vorlProcessor;
    VorlLook look;

    // The control bound to a parameter; every parameter has one.
    juce::Component& control (vorl::params::Index parameter) const;
    juce::Slider& slider (vorl::params::Index parameter) const;
    juce::Button& button (vorl::params::Index parameter) const;
    juce::ComboBox& menu (vorl::params::Index parameter) const;
    // The label above a control, or nullptr.
    juce::Label* labelOf (vorl::params::Index parameter) const;
    const std::vector<BoundControl>& controls() const { return bound; }

    // The selectors that set no parameter of their own; the preset menu
    // loads a factory preset as the host's program change does.
    juce::ComboBox uiSizeBox, tailShapeBox, presetBox;

    juce::TooltipWindow tooltipWindow{this, 500};

    // What the status line and the hint under the tighten knob say now.
    juce::String statusText() const;
    juce::String tightenHintText() const;

    // The running loop over the repeat box; idle, the box shows the envelope alone.
    LoopView loopView;

    // Whether paint() blits the parts of the picture that never change (the
    // background, panels, fixed texts and the empty envelope box) from an
    // image made once per size. Off, it draws them afresh on every paint.
    bool useBackgroundCache = true;

  private:
    void addControl (const vorl::editor::ControlRow& row);
    juce::String captureButtonText() const;
    double displayLoopMs() const;
    void showPreset();
    void paintBackground (juce::Graphics& g) const;
    void paintEnvelope (juce::Graphics& g, double decayPercent);

    std::vector<BoundControl> bound;
    juce::Image backgroundCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlEditor)
};
