// Menu entries chosen in a running LV2 host. JUCE's LV2 hosting reads the
// built bundle through lilv, offers each parameter's scale points as its
// values and sends the listed value to the plug-in in a patch:Set, as jalv and
// Ardour do. The plug-in's own saved state, and its sound, tell which entry
// arrived.

#include "HostSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using vorl::host::Format;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// The plug-in's state inside the host's LV2 state: JUCE's wrapper stores it
// as one string under <plug-in URI>:StateString.
std::unique_ptr<juce::XmlElement> pluginState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock lv2State;
    instance.getStateInformation (lv2State);
    const auto encoded = lv2State.toString()
                             .fromFirstOccurrenceOf ("StateString>", false, false)
                             .fromFirstOccurrenceOf ("\"", false, false)
                             .upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock blob;
    if (!blob.fromBase64Encoding (encoded))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

std::optional<double> savedValue (juce::AudioPluginInstance& instance, const juce::String& id)
{
    const auto state = pluginState (instance);
    if (state == nullptr)
        return std::nullopt;
    for (const auto* param : state->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param->getDoubleAttribute ("value");
    return std::nullopt;
}

void runSilence (juce::AudioPluginInstance& instance, int blocks)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        instance.processBlock (buffer, midi);
    }
}

// Picks an entry the way a host's menu does: by its label.
void choose (juce::AudioProcessorParameter& parameter, const juce::String& label)
{
    parameter.setValueNotifyingHost (parameter.getValueForText (label));
}

struct Menu
{
    const char* id;
    const char* name;
    juce::StringArray labels; // in index order
};

const juce::StringArray loopLengths{"1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};

// `capture` is a switch too, but a saved state never holds it on; the sound
// test below presses it.
const Menu menus[] = {
    {"filterMode", "Filter mode", {"Low-pass", "High-pass", "Band-pass"}},
    {"start", "Initial loop", loopLengths},
    {"end", "Minimum loop", loopLengths},
    {"host", "Follow host tempo", {"Off", "On"}},
    {"manualMode", "Manual loop control", {"Off", "On"}},
};

void PrintTo (const Menu& menu, std::ostream* os)
{
    *os << menu.id;
}

class Lv2HostMenus : public testing::TestWithParam<Menu>
{
  protected:
    std::unique_ptr<juce::AudioPluginInstance> instance =
        vorl::host::createInstance (Format::lv2, sampleRate, blockSize);
};

TEST_P (Lv2HostMenus, OffersTheEntriesInOrder)
{
    const auto& menu = GetParam();
    auto& parameter = vorl::host::parameterNamed (*instance, menu.name);
    EXPECT_EQ (parameter.getAllValueStrings().joinIntoString (" | ").toStdString(),
               menu.labels.joinIntoString (" | ").toStdString());
}

TEST_P (Lv2HostMenus, EachChosenEntryReachesThePluginAsItself)
{
    const auto& menu = GetParam();
    auto& parameter = vorl::host::parameterNamed (*instance, menu.name);
    // Last entry first, so that every choice moves the parameter.
    for (int i = menu.labels.size(); --i >= 0;)
    {
        SCOPED_TRACE (menu.labels[i].toStdString());
        choose (parameter, menu.labels[i]);
        runSilence (*instance, 1); // the host sends parameter changes with the next block
        const auto saved = savedValue (*instance, menu.id);
        ASSERT_TRUE (saved.has_value()) << "no " << menu.id << " in the plug-in's saved state";
        EXPECT_EQ (*saved, (double) i);
    }
}

INSTANTIATE_TEST_SUITE_P (Parameters, Lv2HostMenus, testing::ValuesIn (menus),
                          [] (const auto& info) { return std::string (info.param.id); });

// The filter runs on the loop, so each mode is heard on a captured 8 kHz sine
// with the cutoff at 1 kHz, three octaves below. The state-variable filter
// with resonance 0 (q = 1/sqrt 2), bilinear at 48 kHz, passes there
// (w = tan(pi f / fs) / tan(pi fc / fs) = 8.82): low-pass 1/w^2 = 0.013,
// band-pass sqrt 2 / w = 0.16, high-pass 1.0.
struct FilterCase
{
    const char* label;
    double minGain, maxGain;
};

const FilterCase filterCases[] = {
    {"Low-pass", 0.0, 0.04},
    {"High-pass", 0.8, 1.1},
    {"Band-pass", 0.1, 0.25},
};

TEST (Lv2HostFilterMenu, EachModeSoundsAsItsLabelSays)
{
    constexpr double toneHz = 8000.0;
    constexpr float amplitude = 0.25f;
    for (const auto& c : filterCases)
    {
        SCOPED_TRACE (c.label);
        auto instance = vorl::host::createInstance (Format::lv2, sampleRate, blockSize);
        auto& capture = vorl::host::parameterNamed (*instance, "Capture loop");
        auto& cutoff = vorl::host::parameterNamed (*instance, "Filter cutoff Hz");
        cutoff.setValueNotifyingHost (cutoff.getValueForText ("1000"));
        choose (vorl::host::parameterNamed (*instance, "Filter mode"), c.label);
        choose (capture, "Off");

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::int64 frame = 0;
        auto play = [&] (double seconds, double measureFrom)
        {
            double sumOut = 0.0, sumIn = 0.0;
            const auto blocks = (int) (seconds * sampleRate / blockSize);
            for (int b = 0; b < blocks; ++b, frame += blockSize)
            {
                vorl::host::fillSine (buffer, sampleRate, toneHz, amplitude, frame);
                const auto in = vorl::host::rms (buffer, 0);
                instance->processBlock (buffer, midi);
                EXPECT_FALSE (vorl::host::scan (buffer).any());
                if (b * blockSize >= measureFrom * sampleRate)
                {
                    sumIn += in * in;
                    sumOut += vorl::host::rms (buffer, 0) * vorl::host::rms (buffer, 0) +
                              vorl::host::rms (buffer, 1) * vorl::host::rms (buffer, 1);
                }
            }
            return std::sqrt (sumOut / 2.0 / sumIn);
        };

        const auto dryGain = play (1.0, 0.5); // the history fills; no loop yet
        EXPECT_NEAR (dryGain, 1.0, 0.01) << "the dry signal must pass unfiltered";
        choose (capture, "On");
        const auto loopGain = play (1.5, 0.75);
        EXPECT_GE (loopGain, c.minGain);
        EXPECT_LE (loopGain, c.maxGain);
    }
}

// An LV2 host learns a property's value from the plug-in's patch:Set
// messages; JUCE's hosting (like Ardour) never asks for them. A freshly loaded
// state must show in the host as its own values, not the defaults.
TEST (Lv2HostValues, AFreshInstanceShowsTheValuesOfTheStateItLoaded)
{
    auto source = vorl::host::createInstance (Format::lv2, sampleRate, blockSize);
    const auto edited = vorl::host::pluginParameters (*source);
    // Each at the end of its range away from its default: exact on any grid.
    for (auto* p : edited)
        if (p->getName (100) != "Capture loop")
            p->setValueNotifyingHost (p->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
    runSilence (*source, 2);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto loaded = vorl::host::createInstance (Format::lv2, sampleRate, blockSize);
    loaded->setStateInformation (state.getData(), (int) state.getSize());
    runSilence (*loaded, 1);

    const auto shown = vorl::host::pluginParameters (*loaded);
    ASSERT_EQ (shown.size(), edited.size());
    for (int i = 0; i < shown.size(); ++i)
        EXPECT_EQ (shown[i]->getValue(), edited[i]->getValue()) << edited[i]->getName (100);
}

} // namespace
