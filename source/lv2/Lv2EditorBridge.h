#pragma once

#include "lv2/Lv2ControlPorts.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <lv2/ui/ui.h>

#include <array>
#include <cstdint>
#include <limits>

// JUCE's LV2 editor tells the host nothing. The bridge does: a control moved
// in the editor writes its port (the value in the parameter's own units),
// inside ui:touch gestures where the host offers them, so the host's control
// follows and it can record automation. Only what the editor does on the
// message thread inside a gesture goes out: the values the host sets through
// the ports reach the parameters without a gesture (in the plug-in's run, or
// here in portEvent), and are never sent back.
namespace vorl::lv2
{

struct HostUi
{
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Touch* touch = nullptr; // nullptr: the host offers no ui:touch
};

class EditorBridge : private juce::AudioProcessorParameter::Listener
{
  public:
    EditorBridge (juce::AudioProcessor& processor, const HostUi& host);
    // Stops listening: the parameters outlive the editor, the host's write
    // function may not.
    ~EditorBridge() override;

    // The host's value of a control port, for hosts that tell the editor
    // without running the plug-in. Only a move counts: hosts tell a new
    // editor where every port is, and a port the plug-in's state has changed
    // since must not undo it. Ignored while the editor holds the control:
    // it is the echo of what the editor wrote.
    void portEvent (uint32_t port, float value);

    // The processor behind the editor JUCE's UI put in `widget`, or nullptr:
    // JUCE's UI does not hand it out, but its window holds the editor.
    static juce::AudioProcessor* processorShownIn (LV2UI_Widget widget);

  private:
    void parameterValueChanged (int parameterIndex, float normalisedValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // The parameter's slot among the control ports, or parameterPortCount.
    uint32_t slotOf (int parameterIndex) const noexcept;

    const HostUi host;
    std::array<juce::RangedAudioParameter*, parameterPortCount> parameters{};
    std::array<bool, parameterPortCount> editorHolds{};
    std::array<float, parameterPortCount> hostValues; // NaN: not told yet
};

} // namespace vorl::lv2
