#include "HostSupport.h"
#include "params/FactoryPresets.h"
#include "params/ParameterTable.h"

#include <gtest/gtest.h>

#include <set>

using vorl::host::Format;

namespace
{
struct ExpectedParameter
{
    std::string id;
    std::string name;
    juce::String defaultText; // as JUCE's parameter classes write it
    float defaultValue;       // in the parameter's own units
};

// What the parameter table asks hosts to see, with the default's text as
// JUCE writes it for such a parameter.
juce::String defaultTextOf (const vorl::params::Parameter& row)
{
    switch (row.kind)
    {
    case vorl::params::Kind::toggle:
        return vorl::params::isOn (row.defaultValue) ? "On" : "Off";
    case vorl::params::Kind::menu:
        return row.choices[(std::size_t) row.defaultValue];
    case vorl::params::Kind::real:
        break;
    }
    const juce::NormalisableRange<float> range (row.range.min, row.range.max, row.range.interval,
                                                row.range.skew);
    return juce::AudioParameterFloat ({row.id, 0}, row.name, range, row.defaultValue).getCurrentValueAsText();
}

std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> expected;
    for (const auto& row : vorl::params::table)
        expected.push_back ({row.id, row.name, defaultTextOf (row), row.defaultValue});
    return expected;
}

// Both formats keep the plug-in's order: the VST3 its parameter order, the
// LV2 its control ports' indices.
std::vector<ExpectedParameter> expectedOrder (Format)
{
    return expectedParameters();
}

bool isNumericText (const juce::String& text)
{
    return text.containsOnly ("0123456789.-");
}

class HostLoading : public testing::TestWithParam<Format>
{
  protected:
    void SetUp() override { instance = vorl::host::createInstance (GetParam(), 48000.0, 256); }

    // Runs blocks of a 440 Hz sine through the plug-in; returns the last
    // block, and its input in `lastInput`.
    juce::AudioBuffer<float> run (int channels, int blocks, int blockSize = 256)
    {
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            vorl::host::fillSine (buffer, 48000.0, 440.0, 0.5f, (juce::int64) b * blockSize);
            lastInput.makeCopyOf (buffer);
            instance->processBlock (buffer, midi);
            const auto faults = vorl::host::scan (buffer);
            EXPECT_FALSE (faults.any()) << "block " << b << ": " << faults.describe();
        }
        return buffer;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> lastInput;
};

TEST_P (HostLoading, ReportsNameAndIdentity)
{
    const auto description = vorl::host::describe (GetParam());
    EXPECT_EQ (description.name, "Tessaray VORL");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getName(), "Tessaray VORL");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (description.manufacturerName, "Tessaray");
        EXPECT_EQ (description.version, "0.6.0");
    }
}

TEST_P (HostLoading, ShowsTheParametersInOrderWithNamesAndDefaultTexts)
{
    const auto parameters = vorl::host::pluginParameters (*instance);
    const auto expected = expectedOrder (GetParam());
    ASSERT_EQ (parameters.size(), (int) expected.size());
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& e = expected[(size_t) i];
        auto* p = parameters[i];
        SCOPED_TRACE ("parameter index " + std::to_string (i) + " (" + e.id + "), normalised value " +
                      std::to_string (p->getValue()) + ", default " + std::to_string (p->getDefaultValue()));
        EXPECT_EQ (p->getName (100), juce::String (e.name));
        EXPECT_TRUE (p->isAutomatable());
        // A VST3 host asks the plug-in for its texts. JUCE's LV2 host writes
        // numbers itself and names choices and switches by the bundle's
        // scale points.
        if (GetParam() == Format::lv2 && isNumericText (e.defaultText))
        {
            EXPECT_NEAR (p->getCurrentValueAsText().getFloatValue(), e.defaultValue, 1.0e-4f)
                << p->getCurrentValueAsText();
        }
        else
        {
            EXPECT_EQ (p->getCurrentValueAsText(), e.defaultText);
        }
    }
}

TEST_P (HostLoading, AddsOnlyTheWrapperBypassAfterThePluginParameters)
{
    // VST3: the wrapper's bypass and program change, after the others; LV2:
    // the wrapper's "enabled" port, placed by URI among them (LV2 hosts list
    // the presets themselves).
    const auto& all = instance->getParameters();
    const int wrapperParameters = GetParam() == Format::vst3 ? 2 : 1;
    ASSERT_EQ (all.size(), (int) vorl::params::count + wrapperParameters)
        << "the plug-in's parameters and the wrapper's";
    ASSERT_NE (instance->getBypassParameter(), nullptr);
    EXPECT_TRUE (all.contains (instance->getBypassParameter()));
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (instance->getBypassParameter(), all[all.size() - 2]);
        EXPECT_TRUE (vorl::host::isProgramParameter (*all.getLast()));
    }
}

TEST_P (HostLoading, AcceptsStereoAndMonoAndRefusesOtherLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // An LV2 plug-in's ports are fixed, so there only the default stereo layout exists.
    const bool monoPossible = GetParam() == Format::vst3;
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::mono(), monoPossible},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::createLCR(), Set::createLCR(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::create7point1(), Set::create7point1(), false},
        {Set::disabled(), Set::stereo(), false},
        {Set::stereo(), Set::disabled(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->setBusesLayout (layout), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ (instance->getMainBusNumInputChannels(), c.in.size());
            EXPECT_EQ (instance->getMainBusNumOutputChannels(), c.out.size());
        }
    }
}

TEST_P (HostLoading, PassesAudioThroughAtDefaultSettings)
{
    struct Case
    {
        juce::AudioChannelSet set;
    };
    std::vector<Case> cases{{juce::AudioChannelSet::stereo()}};
    if (GetParam() == Format::vst3)
        cases.push_back ({juce::AudioChannelSet::mono()});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set.getDescription().toStdString());
        instance->releaseResources();
        ASSERT_TRUE (instance->setBusesLayout ({{c.set}, {c.set}}));
        instance->prepareToPlay (48000.0, 256);
        const auto out = run (c.set.size(), 20);
        // No loop plays, so the dry signal comes out unchanged.
        for (int ch = 0; ch < c.set.size(); ++ch)
        {
            const auto* in = lastInput.getReadPointer (ch);
            const auto* result = out.getReadPointer (ch);
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_NEAR (result[i], in[i], 1.0e-5f) << "channel " << ch << ", frame " << i;
        }
    }
}

// Each factory preset picked as a program, as a host's program menu does:
// its name, and a drum-like loop at -6 dBFS played through a capture and
// release with every sample finite, below full scale, and the loop heard.
// (JUCE's hosts do not re-read their parameters' values after a program
// change; the values are checked in the processor's and lilv's tests.)
TEST_P (HostLoading, EachFactoryPresetLoadsAsAProgramAndPlaysADrumLoop)
{
    using namespace vorl::params;
    ASSERT_EQ (instance->getNumPrograms(), (int) presetCount);
    const auto parameters = vorl::host::pluginParameters (*instance);
    ASSERT_EQ (parameters.size(), (int) count);
    instance->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::int64 frame = 0;
    // Blocks of drums; returns the peak output and the largest difference
    // from the input.
    const auto play = [&] (int blocks)
    {
        float peak = 0.0f, changed = 0.0f;
        for (int b = 0; b < blocks; ++b, frame += buffer.getNumSamples())
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double t = (double) ((frame + i) % 24000) / 48000.0;
                const auto x =
                    (float) (0.45 * std::sin (6.283185307179586 * 55.0 * t) * std::exp (-10.0 * t) +
                             0.05 * std::sin (0.05 * (double) (frame + i)));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            const juce::AudioBuffer<float> input (buffer);
            instance->processBlock (buffer, midi);
            const auto faults = vorl::host::scan (buffer);
            EXPECT_FALSE (faults.any()) << faults.describe();
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    peak = std::max (peak, std::abs (buffer.getSample (ch, i)));
                    changed =
                        std::max (changed, std::abs (buffer.getSample (ch, i) - input.getSample (ch, i)));
                }
        }
        return std::pair{peak, changed};
    };

    auto& captureSwitch = *parameters[(int) capture];
    // The VST3 lists them in the bank's order; JUCE's LV2 host in lilv's.
    std::set<std::size_t> heard;
    for (int program = 0; program < (int) presetCount; ++program)
    {
        const auto name = instance->getProgramName (program);
        SCOPED_TRACE (name);
        const auto index = presetIndexOf (name.toStdString());
        ASSERT_LT (index, presetCount) << "not a factory preset";
        if (GetParam() == Format::vst3)
        {
            EXPECT_EQ (index, (std::size_t) program);
        }
        heard.insert (index);
        instance->setCurrentProgram (program);
        const auto before = play (100);
        captureSwitch.setValueNotifyingHost (1.0f);
        // Long enough for the slowest start a preset may have: a capture that
        // waits for the next bar, then plays a bar through live ("Next").
        const auto looping = play (5 * 48000 / 256);
        captureSwitch.setValueNotifyingHost (0.0f);
        const auto after = play (50);
        EXPECT_LT (std::max ({before.first, looping.first, after.first}), 0.999f);
        EXPECT_GT (looping.second, 0.01f) << "no loop was heard";
    }
    EXPECT_EQ (heard.size(), presetCount) << "each factory preset once";
}

TEST_P (HostLoading, OutputParameterScalesTheDrySignal)
{
    struct Case
    {
        float decibels;
    };
    const Case cases[] = {{-6.0f}, {-24.0f}, {6.0f}};
    auto* output = &vorl::host::parameterNamed (*instance, "Output dB");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.decibels);
        // JUCE's LV2 host re-creates the plug-in in prepareToPlay and restores
        // it from its own saved ports, which hold what the last block played:
        // a value set before would be lost there, with any port-based plug-in.
        instance->prepareToPlay (48000.0, 256);
        output->setValueNotifyingHost ((c.decibels + 24.0f) / 30.0f);
        const auto out = run (2, 20);
        const double gain = std::pow (10.0, c.decibels / 20.0);
        for (int ch = 0; ch < 2; ++ch)
        {
            const double expected = vorl::host::rms (lastInput, ch) * gain;
            EXPECT_NEAR (vorl::host::rms (out, ch), expected, expected * 0.002) << "channel " << ch;
        }
    }
}

TEST_P (HostLoading, StateRoundTripsIntoAFreshInstance)
{
    auto parameters = vorl::host::pluginParameters (*instance);
    auto& capture = vorl::host::parameterNamed (*instance, "Capture loop");
    const int captureIndex = parameters.indexOf (&capture);
    juce::Random random (7);
    for (auto* p : parameters)
        p->setValueNotifyingHost (random.nextFloat());
    capture.setValueNotifyingHost (1.0f);
    run (2, 2); // a host runs audio between edits and saving
    ASSERT_GE (capture.getValue(), 0.5f);

    // Loads `state` into a fresh instance, lets it play a little, and saves it again.
    auto reload = [this] (const juce::MemoryBlock& state, std::unique_ptr<juce::AudioPluginInstance>& into)
    {
        into = vorl::host::createInstance (GetParam(), 48000.0, 256);
        into->setStateInformation (state.getData(), (int) state.getSize());
        std::swap (instance, into);
        run (2, 2);
        std::swap (instance, into);
        vorl::host::pumpMessages (50);
        juce::MemoryBlock saved;
        into->getStateInformation (saved);
        return saved;
    };

    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);
    std::unique_ptr<juce::AudioPluginInstance> first, second;
    const auto firstSaved = reload (saved, first);
    reload (firstSaved, second);

    const auto loaded = vorl::host::pluginParameters (*first);
    const auto reloaded = vorl::host::pluginParameters (*second);
    ASSERT_EQ (loaded.size(), parameters.size());
    for (int i = 0; i < loaded.size(); ++i)
    {
        SCOPED_TRACE (parameters[i]->getName (100).toStdString());
        // An LV2 host restores the capture port it saved; the plug-in holds
        // that capture off (Lv2ControlPorts.ACaptureSwitchRestoredOnItsPortDoesNotCapture).
        if (i == captureIndex && GetParam() == Format::lv2)
            continue;
        if (i == captureIndex)
            EXPECT_EQ (loaded[i]->getValue(), 0.0f) << "a saved state never restores a capture";
        else if (GetParam() == Format::vst3) // the plug-in snaps values to its grid and writes the texts
            EXPECT_EQ (loaded[i]->getCurrentValueAsText(), parameters[i]->getCurrentValueAsText());
        else // within half a step of a toggle, the widest grid
            EXPECT_NEAR (loaded[i]->getValue(), parameters[i]->getValue(), 0.5f);
        EXPECT_EQ (reloaded[i]->getValue(), loaded[i]->getValue());
        EXPECT_EQ (reloaded[i]->getCurrentValueAsText(), loaded[i]->getCurrentValueAsText());
    }
}

TEST_P (HostLoading, IgnoresAStateThatIsNotItsOwn)
{
    auto& output = vorl::host::parameterNamed (*instance, "Output dB");
    output.setValueNotifyingHost (0.25f);
    run (2, 1);

    const char garbage[] = "VC2!\x10\0\0\0<OTHER_STATE a=\"1\"/>";
    instance->setStateInformation (garbage, (int) sizeof (garbage));
    juce::MemoryBlock random (64);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) (i * 37);
    instance->setStateInformation (random.getData(), (int) random.getSize());
    instance->setStateInformation (nullptr, 0);
    vorl::host::pumpMessages (20);

    run (2, 1);
    EXPECT_NEAR (output.getValue(), 0.25f, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostLoading, testing::ValuesIn (vorl::host::allFormats),
                          [] (const auto& info)
                          { return std::string (vorl::host::formatName (info.param)); });

} // namespace
