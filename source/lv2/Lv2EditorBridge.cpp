/*
 * Carries moves between the editor and the host's control ports through arrays with one slot per
 * port. The constructor files each ranged parameter under its table index, and adding
 * firstParameterPort to that slot gives the port number. While a gesture is under way, editorHolds
 * lets value changes out to the host and keeps port events from reaching the parameter. hostValues
 * remembers the last value written or heard, so that portEvent can tell a move from a repeat.
 */
#include "lv2/Lv2EditorBridge.h"

#include <cmath>

namespace vorl::lv2
{
namespace
{
bool onMessageThread()
{
    // Looks without creating, since this can run on the audio thread; with no message manager the
    // answer is false and the callbacks do nothing.
    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages != nullptr && messages->isThisTheMessageThread();
}
} // namespace

EditorBridge::EditorBridge (juce::AudioProcessor& processor, const HostUi& hostUi) : host (hostUi)
{
    hostValues.fill (std::numeric_limits<float>::quiet_NaN());
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        const auto slot = params::indexOf (ranged->getParameterID().toStdString());
        if (slot >= parameterPortCount)
            continue;
        parameters[slot] = ranged;
        ranged->addListener (this);
    }
}

EditorBridge::~EditorBridge()
{
    // Removing takes the parameter's listener lock, which its calls to us
    // hold: once this returns, none is under way on another thread.
    for (auto* parameter : parameters)
        if (parameter != nullptr)
            parameter->removeListener (this);
}

juce::AudioProcessor* EditorBridge::processorShownIn (LV2UI_Widget widget)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);
        if (window == nullptr || window->getWindowHandle() != widget)
            continue;
        for (auto* child : window->getChildren())
            if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (child))
                return editor->getAudioProcessor();
    }
    return nullptr;
}

uint32_t EditorBridge::slotOf (int parameterIndex) const noexcept
{
    for (uint32_t slot = 0; slot < parameterPortCount; ++slot)
        if (parameters[slot] != nullptr && parameters[slot]->getParameterIndex() == parameterIndex)
            return slot;
    return parameterPortCount;
}

void EditorBridge::parameterValueChanged (int parameterIndex, float normalisedValue)
{
    // The plug-in's run applies the host's ports on the audio thread.
    if (!onMessageThread())
        return;
    const auto slot = slotOf (parameterIndex);
    if (slot == parameterPortCount || !editorHolds[slot])
        return;
    const float value = parameters[slot]->convertFrom0to1 (normalisedValue);
    // Stored before the write, so an echo of this value that arrives after the gesture has ended
    // still equals the known one and is ignored.
    hostValues[slot] = value;
    host.write (host.controller, firstParameterPort + slot, sizeof (float), 0, &value);
}

void EditorBridge::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (!onMessageThread())
        return;
    const auto slot = slotOf (parameterIndex);
    // A repeated start or end stops here, so the host gets each touch and release once.
    if (slot == parameterPortCount || editorHolds[slot] == gestureIsStarting)
        return;
    editorHolds[slot] = gestureIsStarting;
    if (host.touch != nullptr && host.touch->touch != nullptr)
        host.touch->touch (host.touch->handle, firstParameterPort + slot, gestureIsStarting);
}

void EditorBridge::portEvent (uint32_t port, float value)
{
    if (!ParameterPorts::isParameterPort (port) || !std::isfinite (value))
        return;
    const auto slot = port - firstParameterPort;
    const auto known = hostValues[slot];
    // Updated even when the event goes no further: on a fresh slot, 0.2, 0.2 and 0.5 in turn
    // change the parameter only at 0.5.
    hostValues[slot] = value;
    auto* parameter = parameters[slot];
    if (parameter == nullptr || editorHolds[slot] || std::isnan (known) || known == value)
        return;
    const auto normalised = parameter->convertTo0to1 (value);
    // Setting the parameter calls parameterValueChanged back, where the clear editorHolds flag
    // keeps the value from returning to the host.
    if (normalised != parameter->getValue())
        parameter->setValueNotifyingHost (normalised);
}

} // namespace vorl::lv2
