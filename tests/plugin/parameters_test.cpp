/*
 * Checks the processor's parameters as a host meets them, comparing what JUCE reports with values
 * written out by hand. The tests cover identity, order and range, then the choice texts, then how
 * values snap to their steps and turn into text and back. Each test builds its own processor, so
 * no value carries over from one to the next. Two scales are in play: JUCE's own calls work from 0
 * to 1, while the tables and the parameterValue and setParameter helpers use real units such as
 * hertz or beats.
 */
#include "PluginTestSupport.h"

#include <cmath>

using namespace vorl::test;

namespace
{
// Stands for the JUCE parameter class a row must have. The class matters because a host shows a
// switch, a list or a slider accordingly.
enum class Kind
{
    boolean,
    choice,
    floating
};

// One expected parameter, with its numbers in real units. For a choice the values are list
// positions, so the maximum is the number of choices minus one: 7 for eight lengths. Interval and
// skew are compared for floating rows only.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum, maximum, interval, skew, defaultValue;
    const char* defaultText;
};

// Host order, identifiers, names, ranges and defaults, as the README's table lists
// them and hosts store them. Written out here, not read from the parameter
// table, so that a change to a row shows up as a failure.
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
    {"tails", "Tails", Kind::boolean, 0, 1, 1, 1, 0, "Off"},
    {"captureMode", "Capture", Kind::choice, 0, 1, 1, 1, 0, "Last"},
    {"quantize", "Quantize", Kind::choice, 0, 4, 1, 1, 0, "Off"},
    {"driveMode", "Drive", Kind::choice, 0, 1, 1, 1, 0, "Classic"},
};
} // namespace

TEST (ParameterSet, HostSeesTheTableInOrder)
{
    VorlProcessor processor;
    const auto& params = processor.getParameters();
    // Stops the test on a mismatch, as the loop below indexes the table by the processor's count
    // and would run past its end.
    ASSERT_EQ (params.size(), (int) std::size (table));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.id);
        // The list holds JUCE's base type, which has no range or identifier, so each entry must
        // first prove to be a ranged parameter.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        // The 100 is the longest name the host accepts; every name here is shorter, so none is
        // cut.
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
        // For switches and choices JUCE's own classes build the range, so only the floating rows
        // have an interval and skew of their own to check.
        if (row.kind == Kind::floating)
        {
            EXPECT_FLOAT_EQ (range.interval, row.interval);
            EXPECT_FLOAT_EQ (range.skew, row.skew);
            EXPECT_FALSE (range.symmetricSkew);
        }

        // The raw value is in real units, not 0 to 1: the cutoff reads 20000 here, not 1.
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
    auto* captureMode = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, "captureMode"));
    auto* quantize = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, "quantize"));
    auto* driveMode = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, "driveMode"));
    // A failed cast gives null, so all six are checked before any is used.
    ASSERT_TRUE (start && end && mode && captureMode && quantize && driveMode);

    // The order is what counts, since values are stored as positions: 2 means "1/4". Each entry is
    // half the one before it, and both ends of the loop's range share the list.
    const juce::StringArray lengths{"1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};
    EXPECT_EQ (start->choices, lengths);
    EXPECT_EQ (end->choices, lengths);
    EXPECT_EQ (mode->choices, juce::StringArray ({"Low-pass", "High-pass", "Band-pass"}));
    EXPECT_EQ (captureMode->choices, juce::StringArray ({"Last", "Next"}));
    EXPECT_EQ (quantize->choices, juce::StringArray ({"Off", "1/16", "1/8", "1/4", "1 bar"}));
    EXPECT_EQ (driveMode->choices, juce::StringArray ({"Classic", "Clean"}));
}

TEST (ParameterSet, SweepSnapsToQuarterBeats)
{
    VorlProcessor processor;
    auto& sweep = parameter (processor, "sweep");

    // The skew of 0.5 makes the curve a square, so half the travel reaches only about a quarter of
    // the range. 8.1875 is 32.75 steps of 0.25, which rounds to 33 steps, or 8.25 beats.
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
        // This call takes the 0 to 1 position, so the curve and the snapping are both on the path
        // to the value read back.
        sweep.setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (parameterValue (processor, "sweep"), c.beats) << c.normalised;
        // Quarters are exact in binary floating point, so the remainder can be compared with zero
        // directly.
        EXPECT_FLOAT_EQ (std::fmod (parameterValue (processor, "sweep"), 0.25f), 0.0f);
    }
}

TEST (ParameterSet, ValuesSnapToTheirGrid)
{
    VorlProcessor processor;
    setParameter (processor, "cutoff", 1234.56f);
    EXPECT_FLOAT_EQ (parameterValue (processor, "cutoff"), 1235.0f);
    // Steps are counted from the range's start: (1.234 - 0.3) / 0.01 is 93.4, which rounds to 93
    // and gives 1.23. Hundredths are not exact in binary, hence the tolerance.
    setParameter (processor, "roomTime", 1.234f);
    EXPECT_NEAR (parameterValue (processor, "roomTime"), 1.23f, 1e-5f);
    // A choice has no positions between its entries, so 1.4 lands on entry 1.
    setParameter (processor, "filterMode", 1.4f);
    EXPECT_FLOAT_EQ (parameterValue (processor, "filterMode"), 1.0f);
}

// What a host shows for values across each range, and reads back from that
// text: JUCE's own texts, with as many decimals as the parameter's steps
// have (hundredths for the plain ranges, whole hertz for the cutoff).
TEST (ParameterSet, HostTextsAtSeveralValuesReadBack)
{
    // The value is what gets set, before snapping, and the text is what must be shown: 1234.56 Hz
    // appears as "1235".
    const struct
    {
        const char* id;
        float value;
        const char* text;
    } cases[] = {
        {"capture", 0.0f, "Off"},
        {"capture", 1.0f, "On"},
        {"start", 0.0f, "1 bar"},
        {"start", 3.0f, "1/8"},
        {"start", 7.0f, "1/128"},
        {"end", 1.0f, "1/2"},
        {"end", 5.0f, "1/32"},
        {"sweep", 0.25f, "0.25"},
        {"sweep", 4.5f, "4.50"},
        {"sweep", 32.0f, "32.00"},
        {"mix", 0.35f, "0.35"},
        {"mix", 0.0f, "0.00"},
        {"crush", 0.5f, "0.50"},
        {"output", -24.0f, "-24.00"},
        {"output", -3.5f, "-3.50"},
        {"output", 6.0f, "6.00"},
        {"host", 0.0f, "Off"},
        {"tempo", 30.0f, "30.00"},
        {"tempo", 97.25f, "97.25"},
        {"tempo", 300.0f, "300.00"},
        {"cutoff", 20.0f, "20"},
        {"cutoff", 440.0f, "440"},
        {"cutoff", 1234.56f, "1235"},
        {"drive", 0.25f, "0.25"},
        {"chorus", 0.75f, "0.75"},
        {"phaser", 0.1f, "0.10"},
        {"delay", 0.9f, "0.90"},
        {"room", 0.6f, "0.60"},
        {"manualMode", 0.0f, "Off"},
        {"tighten", 40.0f, "40.00"},
        {"tighten", 100.0f, "100.00"},
        {"decay", 35.0f, "35.00"},
        {"filterMode", 1.0f, "High-pass"},
        {"filterMode", 2.0f, "Band-pass"},
        {"resonance", 0.3f, "0.30"},
        {"roomTime", 0.3f, "0.30"},
        {"roomTime", 2.5f, "2.50"},
        {"roomTime", 6.0f, "6.00"},
        {"roomTone", 0.1f, "0.10"},
        {"tails", 1.0f, "On"},
        {"captureMode", 1.0f, "Next"},
        {"quantize", 1.0f, "1/16"},
        {"quantize", 4.0f, "1 bar"},
        {"driveMode", 1.0f, "Clean"},
    };
    // One processor serves all the rows; each sets its own parameter before reading it, so a value
    // left by an earlier row with the same identifier is overwritten.
    VorlProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " at " + std::to_string (c.value));
        auto& param = parameter (processor, c.id);
        setParameter (processor, c.id, c.value);
        EXPECT_EQ (param.getCurrentValueAsText(), c.text);
        // Both sides are positions from 0 to 1. The text is compared with the snapped value, so
        // "1235" has to lead back to 1235 Hz and not to the 1234.56 that was asked for.
        EXPECT_NEAR (param.getValueForText (c.text), param.getValue(), 1e-6f);
    }
}
