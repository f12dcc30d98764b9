#pragma once

#include "editor/VorlEditor.h"
#include "plugin/VorlProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace vorl::test
{

inline juce::RangedAudioParameter& parameter (VorlProcessor& p, const juce::String& id)
{
    auto* param = p.parameters.getParameter (id);
    if (param == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return *param;
}

// Sets a parameter in its own units, as host automation would.
inline void setParameter (VorlProcessor& p, const juce::String& id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

inline float parameterValue (VorlProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

inline float parameterDefault (VorlProcessor& p, const juce::String& id)
{
    auto& param = parameter (p, id);
    return param.convertFrom0to1 (param.getDefaultValue());
}

// The text box of a slider, the label that the user types into.
inline juce::Label* textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// A processor with an editor on it, as a host would open it. The test
// thread is the message thread (JUCE_MAIN keeps the message manager alive).
struct EditorFixture : ::testing::Test
{
    VorlProcessor processor;
    std::unique_ptr<VorlEditor> editor;

    void SetUp() override { editor = std::make_unique<VorlEditor> (processor); }
    void TearDown() override { editor.reset(); }

    // One timer tick, as the 24 Hz timer would run it.
    void tick() { editor->timerCallback(); }
};

} // namespace vorl::test
