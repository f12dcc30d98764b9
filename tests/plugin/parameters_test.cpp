#include "PluginTestSupport.h"

#include <cmath>

using namespace vorl::test;

namespace
{
enum class Kind
{
    boolean,
    choice,
    floating
};

struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum, maximum, interval, skew, defaultValue;
    const char* defaultText;
};

// Host order, identifiers, names, ranges and defaults, as hosts store them.
const ParameterRow table[] = {
    {"capture", "Capture loop", Kind::boolean, 0, 1, 1, 1, 0, "Off"},
    {"start", "Initial loop", Kind::choice, 0, 7, 1, 1, 2, "1/4"},
    {"end", "Minimum loop", Kind::choice, 0, 7, 1, 1, 6, "1/64"},
    {"sweep", "Contract over beats", Kind::floating, 0.25f, 32, 0.25f, 0.5f, 8, "8.00"},
    {"mix", "Wet mix", Kind::floating, 0, 1, 0.01f, 1, 1, "1.00"},
    {"crush", "Bit crush", Kind::floating, 0, 1, 0.01f, 1, 0, "0.00"},
    {"output", "Output dB", Kind::floating, -24, 6, 0.01f, 1, 0, "0.00"},
    {"host", "Follow host tempo", Kind::boolean, 0, 1, 1, 1, 1, "On"},
    {"tempo", "Manual BPM", Kind::floating, 30, 300, 0.01f, 1, 120, "120.00"},
    {"cutoff", "Filter cutoff Hz", Kind::floating, 20, 20000, 1, 0.3f, 20000, "20000"},
    {"drive", "Drive", Kind::floating, 0, 1, 0.01f, 1, 0, "0.00"},
    {"chorus", "Chorus", Kind::floating, 0, 1, 0.01f, 1, 0, "0.00"},
    {"phaser", "Phaser", Kind::floating, 0, 1, 0.01f, 1, 0, "0.00"},
    {"delay", "Ping pong delay", Kind::floating, 0, 1, 0.01f, 1, 0, "0.00"},
    {"room", "Room reverb", Kind::floating, 0, 1, 0.01f, 1, 0, "0.00"},
    {"manualMode", "Manual loop control", Kind::boolean, 0, 1, 1, 1, 1, "On"},
    {"tighten", "Loop tighten %", Kind::floating, 0, 100, 0.01f, 1, 0, "0.00"},
    {"decay", "Repeat decay %", Kind::floating, 0, 100, 0.01f, 1, 100, "100.00"},
    {"filterMode", "Filter mode", Kind::choice, 0, 2, 1, 1, 0, "Low-pass"},
    {"resonance", "Filter resonance", Kind::floating, 0, 1, 0.01f, 1, 0, "0.00"},
    {"roomTime", "Room time seconds", Kind::floating, 0.3f, 6, 0.01f, 0.5f, 1.8f, "1.80"},
    {"roomTone", "Room brightness", Kind::floating, 0, 1, 0.01f, 1, 0.5f, "0.50"},
};
} // namespace

TEST (ParameterSet, HostSeesTheTableInOrder)
{
    VorlProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), (int) std::size (table));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getVersionHint(), 0);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_EQ (ranged->getLabel(), "");

        switch (row.kind)
        {
        case Kind::boolean:
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
            break;
        case Kind::choice:
            EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (ranged), nullptr);
            break;
        case Kind::floating:
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
            break;
        }

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        if (row.kind == Kind::floating)
        {
            EXPECT_FLOAT_EQ (range.interval, row.interval);
            EXPECT_FLOAT_EQ (range.skew, row.skew);
            EXPECT_FALSE (range.symmetricSkew);
        }

        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (row.id)->load(), row.defaultValue);
        EXPECT_EQ (ranged->getCurrentValueAsText(), row.defaultText);
    }
}

TEST (ParameterSet, ChoiceTexts)
{
    VorlProcessor processor;
    auto* start = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, "start"));
    auto* end = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, "end"));
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, "filterMode"));
    ASSERT_TRUE (start && end && mode);

    const juce::StringArray lengths{"1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};
    EXPECT_EQ (start->choices, lengths);
    EXPECT_EQ (end->choices, lengths);
    EXPECT_EQ (mode->choices, juce::StringArray ({"Low-pass", "High-pass", "Band-pass"}));
}

TEST (ParameterSet, SweepSnapsToQuarterBeats)
{
    VorlProcessor processor;
    auto& sweep = parameter (processor, "sweep");

    const struct
    {
        float normalised, beats;
    } cases[] = {
        {0.0f, 0.25f}, // range ends
        {1.0f, 32.0f},
        {0.5f, 8.25f}, // 0.25 + 31.75 * 0.5^2 = 8.1875 before snapping
    };
    for (const auto& c : cases)
    {
        sweep.setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (parameterValue (processor, "sweep"), c.beats) << c.normalised;
        EXPECT_FLOAT_EQ (std::fmod (parameterValue (processor, "sweep"), 0.25f), 0.0f);
    }
}

TEST (ParameterSet, ValuesSnapToTheirGrid)
{
    VorlProcessor processor;
    setParameter (processor, "cutoff", 1234.56f);
    EXPECT_FLOAT_EQ (parameterValue (processor, "cutoff"), 1235.0f);
    setParameter (processor, "roomTime", 1.234f);
    EXPECT_NEAR (parameterValue (processor, "roomTime"), 1.23f, 1e-5f);
    setParameter (processor, "filterMode", 1.4f);
    EXPECT_FLOAT_EQ (parameterValue (processor, "filterMode"), 1.0f);
}
