// Hostile saved states loaded into the built VST3 and LV2 through JUCE's
// hosting, the way a host opens a project that holds them. Each load runs in
// a child process (this program, started with --load-state) that the test
// stops after a minute, so a state that crashes or freezes the plug-in fails
// the test instead of taking the test run down with it.

#include "HostSupport.h"

#include "../plugin/StateBlob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

using vorl::host::Format;

namespace
{
constexpr int childTimeoutMs = 60000;
// Loose: a load within the bounds takes milliseconds; the cubic check took
// 11 s for 2000 attributes and over 80 s for 4000.
constexpr double maxLoadSeconds = 5.0;

// The host's own state for the instance with `pluginState` in place of the
// plug-in's: JUCE's VST3 host keeps the component's state in base64 under
// IComponent, its LV2 host a Turtle state whose StateString holds it.
juce::MemoryBlock hostStateWith (juce::AudioPluginInstance& instance, Format format,
                                 const juce::MemoryBlock& pluginState)
{
    juce::MemoryBlock fresh;
    instance.getStateInformation (fresh);
    const auto encoded = pluginState.toBase64Encoding();
    juce::MemoryBlock result;
    if (format == Format::vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (fresh.getData(), (int) fresh.getSize());
        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
            return {};
        auto* component = xml->getChildByName ("IComponent");
        component->deleteAllChildElements();
        component->addTextElement (encoded);
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }
    const auto turtle = fresh.toString();
    const auto open = turtle.indexOf ("StateString>");
    const auto start = turtle.indexOf (open, "\"");
    const auto end = turtle.indexOf (start + 1, "\"");
    if (open < 0 || start < 0 || end < 0)
        return {};
    const auto replaced = turtle.substring (0, start + 1) + encoded + turtle.substring (end);
    result.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    return result;
}

// The child: loads the plug-in state in `path` into a fresh instance and
// prints how long the load took, whether the instance's state stayed as it
// was and whether it still plays finite audio.
int loadStateChild (const juce::String& formatName, const juce::String& path)
{
    vorl::host::prepareHome();
    int status = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        {
            const auto format = formatName == "vst3" ? Format::vst3 : Format::lv2;
            auto instance = vorl::host::createInstance (format, 48000.0, 256);
            juce::MemoryBlock pluginState, before, after;
            juce::File (path).loadFileAsData (pluginState);
            const auto hostState = hostStateWith (*instance, format, pluginState);
            instance->getStateInformation (before);

            const auto start = std::chrono::steady_clock::now();
            instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            vorl::host::pumpMessages (20);

            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            vorl::host::fillSine (buffer, 48000.0, 440.0, 0.5f, 0);
            instance->processBlock (buffer, midi);
            instance->getStateInformation (after);

            std::printf ("host-state-bytes=%zu load-seconds=%.3f unchanged=%d finite=%d\n",
                         hostState.getSize(), took.count(), before == after ? 1 : 0,
                         vorl::host::scan (buffer).any() ? 0 : 1);
            std::fflush (stdout);
            status = hostState.isEmpty() ? 1 : 0;
        }
        vorl::host::shutdownFormats();
    }
    vorl::host::removeHome();
    return status;
}

struct Shape
{
    const char* name;
    std::function<std::string()> text;
};

const Shape shapes[] = {
    {"nested_30000_deep", [] { return vorl::test::shapes::nested (30000); }},
    {"nested_1000000_deep", [] { return vorl::test::shapes::nested (1000000); }},
    {"attributes_2000", [] { return vorl::test::shapes::wide (2000); }},
    {"attributes_4000", [] { return vorl::test::shapes::wide (4000); }},
    {"attributes_100000", [] { return vorl::test::shapes::wide (100000); }},
};

void PrintTo (const Shape& shape, std::ostream* os)
{
    *os << shape.name;
}

class HostileStates : public testing::TestWithParam<std::tuple<Format, Shape>>
{
};

TEST_P (HostileStates, AreRefusedQuicklyAndLeaveThePluginAsItWas)
{
    const auto [format, shape] = GetParam();
    const auto blob = vorl::test::frame (shape.text());
    juce::TemporaryFile file (".bin");
    ASSERT_TRUE (file.getFile().replaceWithData (blob.data(), blob.size()));

    juce::ChildProcess child;
    const juce::StringArray command{
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), "--load-state",
        vorl::host::formatName (format), file.getFile().getFullPathName()};
    ASSERT_TRUE (child.start (command, juce::ChildProcess::wantStdOut));
    if (!child.waitForProcessToFinish (childTimeoutMs))
    {
        child.kill();
        FAIL() << "loading the state did not finish within " << childTimeoutMs / 1000 << " s";
    }
    // A child killed by a signal reports exit code 0 through JUCE, but never
    // prints its line.
    const auto output = child.readAllProcessOutput();
    const auto line = output.fromFirstOccurrenceOf ("host-state-bytes=", true, false);
    ASSERT_TRUE (line.isNotEmpty()) << "the host process died loading the state:\n" << output;
    ASSERT_EQ (child.getExitCode(), 0u) << output;

    const auto value = [&] (const char* key)
    { return line.fromFirstOccurrenceOf (juce::String (key) + "=", false, false).getDoubleValue(); };
    EXPECT_LT (value ("load-seconds"), maxLoadSeconds) << line;
    EXPECT_EQ (value ("unchanged"), 1.0) << "the refused state changed the plug-in's state: " << line;
    EXPECT_EQ (value ("finite"), 1.0) << line;
}

INSTANTIATE_TEST_SUITE_P (Formats, HostileStates,
                          testing::Combine (testing::ValuesIn (vorl::host::allFormats),
                                            testing::ValuesIn (shapes)),
                          [] (const auto& info)
                          {
                              return std::string (vorl::host::formatName (std::get<0> (info.param))) + "_" +
                                     std::get<1> (info.param).name;
                          });

} // namespace

// As the shared host test main, plus the child's mode.
int main (int argc, char** argv)
{
    if (argc == 4 && juce::String (argv[1]) == "--load-state")
        return loadStateChild (argv[2], argv[3]);

    return vorl::host::runAllTests (argc, argv);
}
