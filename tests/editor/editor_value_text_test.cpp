// The texts the sliders' text boxes show, and what typing into them sets.
#include "EditorTestSupport.h"

using namespace vorl::test;

namespace
{

using ValueTexts = EditorFixture;

// Throws on an unknown id, so a mistyped table row fails with its name instead of using count as
// an index.
juce::Slider& sliderFor (VorlEditor& e, const juce::String& id)
{
    const auto index = vorl::params::indexOf (id.toStdString());
    if (index == vorl::params::count)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return e.slider ((vorl::params::Index) index);
}

// Percent controls hold 0 to 1, so 0.07 reads "7%". Cutoff reads in whole Hz at 999 and in kHz
// with one decimal at 2500, and tempo drops its decimals: 97.25 reads "97".
TEST_F (ValueTexts, TextBoxesShowParameterValuesInTheirUnits)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {"cutoff", 20000.0f, "20.0 kHz"},
        {"cutoff", 440.0f, "440 Hz"},
        {"cutoff", 2500.0f, "2.5 kHz"},
        {"cutoff", 999.0f, "999 Hz"},
        {"roomTime", 1.8f, "1.80 s"},
        {"roomTime", 0.3f, "0.30 s"},
        {"mix", 0.35f, "35%"},
        {"mix", 1.0f, "100%"},
        {"crush", 0.5f, "50%"},
        {"drive", 0.07f, "7%"},
        {"chorus", 0.99f, "99%"},
        {"phaser", 0.2f, "20%"},
        {"delay", 0.6f, "60%"},
        {"room", 0.15f, "15%"},
        {"resonance", 0.42f, "42%"},
        {"roomTone", 0.5f, "50%"},
        {"output", -3.5f, "-3.5 dB"},
        {"output", 6.0f, "6.0 dB"},
        {"output", -24.0f, "-24.0 dB"},
        {"tempo", 120.0f, "120"},
        {"tempo", 97.25f, "97"},
        // The parameter's own text: two decimals.
        {"sweep", 8.0f, "8.00"},
        {"sweep", 0.25f, "0.25"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        setParameter (processor, c.id, c.value);
        auto& slider = sliderFor (*editor, c.id);
        auto* box = textBoxOf (slider);
        ASSERT_NE (box, nullptr);
        // No timer tick comes between setting the parameter and reading the box, so the text has
        // to follow the parameter by itself.
        EXPECT_EQ (box->getText(), juce::String (c.text));
    }
}

// Units are optional when typing. A "k" in either case multiplies by 1000, so "12K" sets 12000,
// and percent controls divide by 100 with or without the sign, so "80" sets 0.8. Out-of-range
// entries land on the nearest limit: "250%" gives 1.0 and a cutoff of "5" gives 20.
TEST_F (ValueTexts, TypingIntoTextBoxesSetsParameters)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float value;
    };
    const Case cases[] = {
        {"cutoff", "2.5k", 2500.0f},
        {"cutoff", "440", 440.0f},
        {"cutoff", "1.2 kHz", 1200.0f},
        {"cutoff", "12K", 12000.0f},
        {"mix", "35%", 0.35f},
        {"mix", "80", 0.8f},
        {"roomTime", "1.5", 1.5f},
        {"roomTime", "2.25 s", 2.25f},
        {"output", "-6 dB", -6.0f},
        {"tempo", "98", 98.0f},
        {"resonance", "25%", 0.25f},
        {"sweep", "4", 4.0f},
        // Clamped into the parameter's range.
        {"mix", "250%", 1.0f},
        {"cutoff", "5", 20.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + c.typed);
        auto* box = textBoxOf (sliderFor (*editor, c.id));
        ASSERT_NE (box, nullptr);
        // The synchronous notification makes the slider take the text as if it had been typed and
        // confirmed, so the parameter can be read on the next line.
        box->setText (c.typed, juce::sendNotificationSync);
        EXPECT_NEAR (parameterValue (processor, c.id), c.value, 1e-4);
    }
}

// Neither id can be added to the tables above, because those tests require a text box.
TEST_F (ValueTexts, TightenAndDecayHaveNoTextBoxes)
{
    // The tighten and decay knobs show their value inside the knob instead.
    EXPECT_EQ (textBoxOf (editor->slider (vorl::params::tighten)), nullptr);
    EXPECT_EQ (textBoxOf (editor->slider (vorl::params::decay)), nullptr);
}

} // namespace
