#pragma once

#include "plugin/VorlProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <optional>

namespace vorl::test
{

// A play head that reports a fixed tempo, or none at all.
class FixedTempoPlayHead : public juce::AudioPlayHead
{
  public:
    explicit FixedTempoPlayHead (std::optional<double> tempo) : bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }

    std::optional<double> bpm;
};

inline juce::RangedAudioParameter& parameter (VorlProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    if (param == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *param;
}

// Sets a parameter in its own units, as host automation would.
inline void setParameter (VorlProcessor& p, const char* id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

inline float parameterValue (VorlProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Drum-like input: a decaying burst every 5000 frames over a low tone, so
// captures find onsets and every frame of a loop differs from the dry input.
inline float drums (std::int64_t n)
{
    const auto sinceHit = n % 5000;
    const double hit = std::exp (-(double) sinceHit / 300.0) * std::sin (0.8 * (double) n);
    return (float) (0.1 * std::sin (0.013 * (double) n) + 0.7 * hit);
}

// Runs one block of `numSamples` frames of a constant input level.
inline void runBlock (VorlProcessor& p, int numChannels = 2, int numSamples = 64, float level = 0.25f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, numSamples);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// A processor's state as a host saves and restores it.
inline juce::MemoryBlock save (VorlProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void load (VorlProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A state saved as the given XML text, and the XML of a saved state.
inline juce::MemoryBlock blobFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

} // namespace vorl::test
