// Saved states that once crashed or corrupted the processor. Each case is a
// blob found by the state fuzzer (or a close relative of one); loading it
// must leave everything as it was, as for any unreadable state.

#include "plugin/VorlProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The framework's XML-in-binary framing: magic, text length, text, zero. A
// blob may also end with its text, without the zero.
std::vector<char> frame (const std::string& xmlText, bool withZero = true)
{
    const std::uint32_t magic = 0x21324356, length = (std::uint32_t) xmlText.size() + (withZero ? 1 : 0);
    std::vector<char> blob;
    for (auto word : {magic, length})
        for (int i = 0; i < 4; ++i)
            blob.push_back ((char) ((word >> (8 * i)) & 0xff));
    for (char c : xmlText)
        blob.push_back (c);
    if (withZero)
        blob.push_back (0);
    return blob;
}

const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

struct BadState
{
    const char* name;
    std::string xmlText;
    bool withZero = true;
};

const BadState badStates[] = {
    // Found by the fuzzer: the parser ran past the end of its heap buffer
    // while skipping a run of 0xff lead bytes in an unfinished element.
    {"unfinished_element_of_ff_bytes",
     header + "<VORL_STATE uiScale=\"inf\"><PARAM id=\"mix\" value=\"0.5\"/><P" + std::string (200, '\xff')},
    // The same fault inside an otherwise complete document.
    {"ff_byte_in_attribute_value",
     header + "<VORL_STATE uiScale=\"1.2\"><PARAM id=\"mix\" value=\"0.5\xff\"/></VORL_STATE>"},
    // A four-byte lead right before the terminating zero.
    {"lead_byte_at_end_of_text",
     header + "<VORL_STATE uiScale=\"1.2\"><PARAM id=\"mix\" value=\"0.5\"/></VORL_STATE>\xf0"},
    // Found by the fuzzer: a repeated `value` attribute loaded one value and
    // saved another, so the project did not restore what was heard.
    {"repeated_value_attribute",
     header + "<VORL_STATE uiScale=\"1.2\"><PARAM id=\"mix\" value=\"0.5\" value=\"0.7\"/></VORL_STATE>"},
    {"repeated_root_attribute",
     header + "<VORL_STATE uiScale=\"1.2\" uiScale=\"0.7\"><PARAM id=\"mix\" value=\"0.5\"/></VORL_STATE>"},
    // A "base64:" attribute becomes a property of the plain name in the
    // parameter tree, beside the plain one: the tree held `value` twice and
    // mix loaded the binary copy, as 0, where the text's value said 0.5.
    {"base64_twin_of_an_attribute", header + "<VORL_STATE uiScale=\"1.2\"><PARAM id=\"mix\" base64:value=\"" +
                                        juce::MemoryBlock ("0.7", 3).toBase64Encoding().toStdString() +
                                        "\" value=\"0.5\"/></VORL_STATE>"},
    // Found by the fuzzer: JUCE's number parser sums an exponent's digits in
    // an int, which overflows (undefined behaviour) past nine digits.
    {"exponent_of_ten_digits",
     header + "<VORL_STATE uiScale=\"1.4e4444000000\"><PARAM id=\"mix\" value=\"0.5\"/></VORL_STATE>"},
    {"exponent_written_as_an_entity",
     header + "<VORL_STATE uiScale=\"1.2\"><PARAM id=\"mix\" value=\"1&#101;12345678901\"/></VORL_STATE>"},
    {"exponent_of_many_digits_in_a_value",
     header + "<VORL_STATE uiScale=\"1.2\"><PARAM id=\"mix\" value=\"5E-00012345678901\"/></VORL_STATE>"},
    // Found by the fuzzer: an overlong form ("2" as 0xC0 0xB2) in an element's
    // name made the state load one value and its save load back another.
    {"overlong_form_in_an_element_name",
     header + "<VORL_STATE uiScale=\"1.2\"><PARAM id=\"mix\" value=\"0.5\"/><PAR\xc0\xb2 id=\"drive\" "
              "value=\"0\"/>A<ARAM id=\"phaser\" value=\"5\"/></VORL_STATE>"},
    {"overlong_three_byte_form", header + "<VORL_STATE uiScale=\"1.2\" note=\"\xe0\x80\xaf\"/>"},
    {"surrogate_half", header + "<VORL_STATE uiScale=\"1.2\" note=\"\xed\xa0\x80\"/>"},
    {"beyond_the_last_code_point", header + "<VORL_STATE uiScale=\"1.2\" note=\"\xf4\x90\x80\x80\"/>"},
    // Found by the fuzzer: JUCE's parser steps past the end of the text after
    // a hexadecimal character reference that the end cuts short (a read past
    // the buffer, which the sanitizer run catches).
    {"hex_reference_cut_by_the_end", "<V>&#x", false},
    {"hex_reference_with_digits_cut_by_the_end",
     header + "<VORL_STATE uiScale=\"1.2\"><PARAM id=\"mix\" value=\"0.5\"/>&#x4A", false},
    {"reference_without_its_semicolon",
     header + "<VORL_STATE uiScale=\"1.2\"><PARAM id=\"mix\" value=\"0&#x35 \"/></VORL_STATE>"},
    // A lead byte followed by ASCII instead of continuation bytes.
    {"lead_byte_without_continuation",
     header + "<VORL_STATE uiScale=\"1.2\"><PARAM id=\"mix\" value=\"0.5\"/>\xe2<X/></VORL_STATE>"},
};

class StateRegressions : public ::testing::TestWithParam<BadState>
{
  protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

TEST_P (StateRegressions, MalformedTextIsIgnoredLikeAnyUnreadableState)
{
    VorlProcessor processor;
    auto* mix = processor.parameters.getParameter ("mix");
    mix->setValueNotifyingHost (mix->convertTo0to1 (0.25f));
    processor.uiScale.store (1.1f);
    processor.resetRequested.store (false);

    const auto blob = frame (GetParam().xmlText, GetParam().withZero);
    processor.setStateInformation (blob.data(), (int) blob.size());

    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), 0.25f);
    EXPECT_FLOAT_EQ (processor.uiScale.load(), 1.1f);
    EXPECT_FALSE (processor.resetRequested.load());
}

INSTANTIATE_TEST_SUITE_P (Fuzzed, StateRegressions, ::testing::ValuesIn (badStates),
                          [] (const auto& info) { return std::string (info.param.name); });

// The check that refuses malformed text must not refuse real text: a state
// with non-ASCII characters in an extra attribute still loads.
TEST (StateRegressionsControl, WellFormedNonAsciiTextStillLoads)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    VorlProcessor processor;
    const auto blob = frame (header + "<VORL_STATE uiScale=\"1.2\" note=\"caf\xc3\xa9 \xe2\x99\xab\">"
                                      "<PARAM id=\"mix\" value=\"0.5\"/></VORL_STATE>");
    processor.setStateInformation (blob.data(), (int) blob.size());
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), 0.5f);
    EXPECT_FLOAT_EQ (processor.uiScale.load(), 1.2f);
    EXPECT_TRUE (processor.resetRequested.load());
}

// Found by the fuzzer: with two entries for one parameter the later one
// decided, even in an element of another type, but a save kept both, and
// loading that save gave the earlier one.
TEST (StateRegressionsRoundTrip, RepeatedEntriesSaveAndLoadBackAsLoaded)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto blob = frame (header + "<VORL_STATE uiScale=\"1.2\"><PARAM id=\"capture\" v=\"0\"/>"
                                      "<PARAM id=\"phaser\" value=\"0\"/><PARAM id=\"mix\" value=\"0.5\"/>"
                                      "<ARAM id=\"phaser\" value=\"5\"/><PARAM id=\"mix\" value=\"0.3\"/>"
                                      "</VORL_STATE>");
    VorlProcessor loaded, reloaded;
    loaded.setStateInformation (blob.data(), (int) blob.size());
    EXPECT_FLOAT_EQ (loaded.parameters.getRawParameterValue ("phaser")->load(), 1.0f);
    EXPECT_FLOAT_EQ (loaded.parameters.getRawParameterValue ("mix")->load(), 0.3f);

    juce::MemoryBlock saved;
    loaded.getStateInformation (saved);
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    for (const char* id : {"phaser", "mix"})
        EXPECT_FLOAT_EQ (reloaded.parameters.getRawParameterValue (id)->load(),
                         loaded.parameters.getRawParameterValue (id)->load())
            << id;
}

} // namespace

namespace
{

// Found by the state fuzzer: a `value` of "nan" reached the parameter as
// NaN (the range clamp lets NaN through), so hosts were shown NaN and the
// next save wrote it again. Such an entry now counts as missing and the
// parameter takes its default; infinities are clamped into the range.
struct NonFiniteValue
{
    const char* id;
    const char* text;
    float expected;
};

TEST (StateRegressionsValues, NonFiniteValuesLoadAsDefaultsOrRangeEnds)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const NonFiniteValue cases[] = {
        {"tempo", "nan", 120.0f},  {"mix", "NaN", 1.0f},        {"decay", "-nan", 100.0f},
        {"cutoff", "-inf", 20.0f}, {"roomTime", "1e300", 6.0f}, {"output", "inf", 6.0f},
    };
    std::string text = header + "<VORL_STATE>";
    for (const auto& c : cases)
        text += std::string ("<PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/>";
    text += "</VORL_STATE>";

    VorlProcessor processor;
    const auto blob = frame (text);
    processor.setStateInformation (blob.data(), (int) blob.size());
    for (const auto& c : cases)
    {
        const float value = processor.parameters.getRawParameterValue (c.id)->load();
        EXPECT_EQ (value, c.expected) << c.id << " from \"" << c.text << "\"";
    }
    for (auto* param : processor.getParameters())
        EXPECT_TRUE (param->getValue() >= 0.0f && param->getValue() <= 1.0f) << param->getName (30);
}

} // namespace

namespace
{

// Found by the state fuzzer: a processing instruction followed by text
// inside an element sends JUCE's XML parser into an endless loop.
// readChildElements() skips the instruction as white space, finds text,
// rolls back to before the instruction to keep that white space and then
// stops at its '<' without reading anything, again and again; a host loading
// such a project would hang. setStateInformation refuses such text. The load
// runs in a child process that is stopped after a few seconds, so a
// regression fails instead of hanging the suite.
bool loadsWithinSeconds (const std::string& xmlText, int seconds)
{
    const auto blob = frame (xmlText);
    const pid_t child = fork();
    if (child == 0)
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        VorlProcessor processor;
        processor.setStateInformation (blob.data(), (int) blob.size());
        _exit (0);
    }
    if (child < 0)
        return false;
    for (int tenths = 0; tenths < seconds * 10; ++tenths)
    {
        int status = 0;
        if (waitpid (child, &status, WNOHANG) == child)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    kill (child, SIGKILL);
    waitpid (child, nullptr, 0);
    return false;
}

TEST (StateRegressionsHang, ProcessingInstructionBeforeTextIsRefusedInsteadOfHangingTheParser)
{
    // The fuzzer's state, cut down, and the smallest form of it.
    const std::string found = header +
                              "<VORL_STATE uiScale=\"kept\">< id=\"cutoff\" value=\"40000\"/>"
                              "<?xml version=\"le=\"1.0\"><PARA\"0\" uiScale=\"1.8\"?>\n\xc4\xa9ORLAS_TTE";
    const std::string smallest = header + "<VORL_STATE><?p?>x</VORL_STATE>";
    EXPECT_TRUE (loadsWithinSeconds (found, 5)) << "loading the fuzzer's state did not finish";
    EXPECT_TRUE (loadsWithinSeconds (smallest, 5)) << "loading <?p?>x inside the root did not finish";
}

// The control: an instruction that is not followed by text loads normally.
TEST (StateRegressionsHang, ProcessingInstructionWithoutTextFinishesToo)
{
    EXPECT_TRUE (loadsWithinSeconds (header +
                                         "<VORL_STATE uiScale=\"1.2\"><?p?><PARAM id=\"mix\" value=\"0.5\"/>"
                                         "</VORL_STATE>",
                                     5));
}

} // namespace
