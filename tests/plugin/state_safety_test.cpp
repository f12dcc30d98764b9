// Saved states shaped to take a host down: nested past what JUCE's recursive
// parser survives, wide enough to make a pairwise check crawl, or too large.
// They are refused quickly and change nothing; states within the bounds still
// load.

#include "PluginTestSupport.h"
#include "StateBlob.h"
#include "plugin/StateSafety.h"

#include <ctime>
#include <functional>

using namespace vorl::test;

namespace
{

// Collects what the processor writes to JUCE's log.
struct LogCapture : juce::Logger
{
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

// Loose: the cubic check took 11 s for 2000 attributes, the parser crashed
// at 30000 levels; the most work a state within the bounds asks for takes
// under a second, several times that under the sanitizers.
// A bound on the work a state costs, not a speed figure: a quadratic parse of
// a 2 MB state takes minutes, a linear one about a second. The loading
// thread's own CPU time, so that a busy machine does not fail the check.
#if defined(__SANITIZE_ADDRESS__)
constexpr double maxSeconds = 24.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double maxSeconds = 24.0;
#else
constexpr double maxSeconds = 8.0;
#endif
#else
constexpr double maxSeconds = 8.0;
#endif

double threadSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

double secondsToLoad (VorlProcessor& p, const std::vector<char>& blob)
{
    const auto start = threadSeconds();
    p.setStateInformation (blob.data(), (int) blob.size());
    return threadSeconds() - start;
}

struct Shape
{
    const char* name;
    std::function<std::string()> text;
    const char* refusal; // part of the reason given, or nullptr where the state loads
};

const vorl::state::Bounds bounds;

const Shape shapes[] = {
    {"nested_30000_deep", [] { return shapes::nested (30000); }, "nest more than 64 deep"},
    {"nested_1000000_deep", [] { return shapes::nested (1000000); }, "bytes, more than"},
    {"attributes_2000", [] { return shapes::wide (2000); }, "more than 256 attributes"},
    {"attributes_4000", [] { return shapes::wide (4000); }, "more than 256 attributes"},
    {"attributes_100000", [] { return shapes::wide (100000); }, "more than 256 attributes"},
    {"attributes_1000000", [] { return shapes::wide (1000000); }, "bytes, more than"},
    {"one_byte_over_the_size", [] { return shapes::ofSize (bounds.bytes - 8); }, "bytes, more than"},
    {"nested_one_past_the_depth", [] { return shapes::nested (bounds.depth); }, "nest more than 64 deep"},
    {"attributes_one_past", [] { return shapes::wide (bounds.attributesPerElement + 1); }, "more than 256"},
    // The root holds the nesting, so the deepest element is at the bound.
    {"nested_to_the_depth", [] { return shapes::nested (bounds.depth - 1); }, nullptr},
    {"attributes_to_the_bound", [] { return shapes::wide (bounds.attributesPerElement); }, nullptr},
    // Text, its zero and the 8-byte header fill the bound exactly.
    {"size_at_the_bound", [] { return shapes::ofSize (bounds.bytes - 9); }, nullptr},
    {"most_elements_within_the_bounds", [] { return shapes::manyElements (bounds.bytes - 9); }, nullptr},
    {"largest_work_within_the_bounds",
     [] { return shapes::crowded (bounds.bytes - 9, bounds.depth, bounds.attributesPerElement); }, nullptr},
};

void PrintTo (const Shape& shape, std::ostream* os)
{
    *os << shape.name;
}

class HostileShapes : public ::testing::TestWithParam<Shape>
{
};

TEST_P (HostileShapes, AreRefusedQuicklyAndLeaveTheProcessorAsItWas)
{
    const auto& shape = GetParam();
    const auto blob = frame (shape.text());
    if (shape.refusal == nullptr)
    {
        ASSERT_LE (blob.size(), bounds.bytes);
    }

    VorlProcessor p;
    setParameter (p, "mix", 0.25f);
    p.uiScale.store (1.1f);
    p.resetRequested.store (false);

    LogCapture log;
    EXPECT_LT (secondsToLoad (p, blob), maxSeconds);

    if (shape.refusal == nullptr)
    {
        EXPECT_FLOAT_EQ (parameterValue (p, "mix"), 0.5f);
        EXPECT_FLOAT_EQ (p.uiScale.load(), 1.2f);
        EXPECT_TRUE (p.resetRequested.load());
        EXPECT_EQ (p.stateStatus(), juce::String());
        EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");

        // What loaded saves and loads back within the same time, where the
        // save still fits: the padded state gains the entries it lacked.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        if (saved.getSize() > bounds.bytes)
            return;
        VorlProcessor reloaded;
        const std::vector<char> savedBlob ((const char*) saved.getData(),
                                           (const char*) saved.getData() + saved.getSize());
        EXPECT_LT (secondsToLoad (reloaded, savedBlob), maxSeconds);
        EXPECT_FLOAT_EQ (parameterValue (reloaded, "mix"), 0.5f);
        return;
    }

    EXPECT_FLOAT_EQ (parameterValue (p, "mix"), 0.25f);
    EXPECT_FLOAT_EQ (p.uiScale.load(), 1.1f);
    EXPECT_FALSE (p.resetRequested.load());
    EXPECT_TRUE (p.stateStatus().startsWith ("Saved state not loaded: ")) << p.stateStatus();
    EXPECT_TRUE (p.stateStatus().contains (shape.refusal)) << p.stateStatus();
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains (p.stateStatus())) << log.lines[0];
}

INSTANTIATE_TEST_SUITE_P (Shapes, HostileShapes, ::testing::ValuesIn (shapes),
                          [] (const auto& info) { return std::string (info.param.name); });

// A refused state does not touch the engine: a playing loop plays on, sample
// for sample as in a twin that was offered nothing.
TEST (RefusedState, LeavesAPlayingLoopPlaying)
{
    VorlProcessor offered, twin;
    for (auto* p : {&offered, &twin})
    {
        p->prepareToPlay (48000.0, 64);
        for (std::int64_t b = 0; b < 200; ++b) // capture off arms it, and the history fills
            runBlock (*p, 2, 64, drums (b * 64));
        setParameter (*p, "capture", 1.0f);
        runBlock (*p);
        ASSERT_TRUE (p->engineForDisplay().isLooping);
    }

    const auto blob = frame (shapes::nested (30000));
    offered.setStateInformation (blob.data(), (int) blob.size());
    EXPECT_EQ (parameterValue (offered, "capture"), 1.0f);

    for (int b = 0; b < 50; ++b)
    {
        juce::AudioBuffer<float> a (2, 64), t (2, 64);
        for (int i = 0; i < 64; ++i)
            for (auto* buffer : {&a, &t})
                for (int ch = 0; ch < 2; ++ch)
                    buffer->setSample (ch, i, drums (20000 + b * 64 + i));
        juce::MidiBuffer midi;
        offered.processBlock (a, midi);
        twin.processBlock (t, midi);
        ASSERT_TRUE (offered.engineForDisplay().isLooping) << "block " << b;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (a.getSample (ch, i), t.getSample (ch, i)) << "block " << b << ", frame " << i;
    }
}

// The status names the last state offered: a state that loads clears it.
TEST (RefusedState, StatusClearsWhenAStateLoads)
{
    VorlProcessor p;
    EXPECT_EQ (p.stateStatus(), juce::String());
    const auto refused = frame (shapes::wide (4000));
    p.setStateInformation (refused.data(), (int) refused.size());
    EXPECT_TRUE (p.stateStatus().contains ("attributes")) << p.stateStatus();

    const auto good = frame (shapes::wide (3));
    p.setStateInformation (good.data(), (int) good.size());
    EXPECT_EQ (p.stateStatus(), juce::String());
}

// The pass before parsing counts what the parser will recurse into, and
// nothing that the parser reads as text: comments, CDATA, attribute values,
// the declaration. Bounds of depth 3 and 2 attributes keep the cases short.
struct Markup
{
    const char* name;
    const char* text;
    bool accepted;
};

const Markup markups[] = {
    {"three_levels", "<a><b><c/></b></a>", true},
    {"four_levels", "<a><b><c><d/></c></b></a>", false},
    {"siblings_add_no_depth", "<a><b/><b></b><b><c/></b><b x='1'/></a>", true},
    {"tags_in_a_comment", "<a><!-- <b><c><d> --><b/></a>", true},
    {"comment_beside_deep_tags", "<a><!-- x --><b><c><d/></c></b></a>", false},
    {"tags_in_cdata", "<a><![CDATA[<b><c><d>]]></a>", true},
    {"tags_and_brackets_in_values", "<a x=\"<b><c><d>\" y='>\"'/>", true},
    {"declaration_instruction_and_comment_first", "<?xml version=\"1.0\"?>\n<?p <b>?><!-- <c> -->\n<a/>",
     true},
    {"text_with_brackets_and_references", "<a> x > y &lt;b&gt; &#60;c&#x3e; &amp;&quot;&apos;</a>", true},
    {"text_after_the_root_is_not_read", "<a/><b><c><d><e>", true},
    {"white_space_inside_tags", "<a\n x = '1'\ty=\"2\" ><b ></b ></a\n>", true},
    {"two_attributes", "<a x=\"1\" y=\"2\"><b x=\"1\" y=\"2\"/></a>", true},
    {"three_attributes", "<a x=\"1\" y=\"2\" z=\"3\"/>", false},
    {"three_attributes_without_spaces", "<a x=\"1\"y=\"2\"z=\"3\"/>", false},
    // JUCE's parser expands entities a DOCTYPE declares, and may parse the
    // result as markup.
    {"doctype", "<!DOCTYPE a [<!ENTITY e \"<b><c><d>\">]><a>&e;</a>", false},
    // The parser takes the text up to the next ';' as an unknown entity's
    // name, and parses a name that starts with '<' as markup.
    {"unknown_entity", "<a>&e;</a>", false},
    {"markup_as_an_entity_name", "<a>&<b><c><d>;</a>", false},
    {"unknown_entity_in_a_value", "<a x=\"&&&&\"/>", false},
    {"comment_inside_a_tag", "<a <!-- \" --> x=\"1\"/>", false},
    {"unquoted_value", "<a x=1/>", false},
    {"mismatched_quotes", "<a x=\"1'/>", false},
    {"cut_inside_an_element", "<a><b/>", false},
    {"cut_inside_a_comment", "<a><!-- </a>", false},
    {"cut_inside_cdata", "<a><![CDATA[ </a>", false},
    {"instruction_inside_the_root", "<a><?p?>x</a>", false},
    {"text_before_the_root", "x<a/>", false},
    {"nothing", " <!-- -->", false},
};

void PrintTo (const Markup& markup, std::ostream* os)
{
    *os << markup.name;
}

class MarkupShapes : public ::testing::TestWithParam<Markup>
{
};

int parsedDepth (const juce::XmlElement& e)
{
    int deepest = 0;
    for (auto* child : e.getChildIterator())
        if (!child->isTextElement())
            deepest = std::max (deepest, parsedDepth (*child));
    return deepest + 1;
}

TEST_P (MarkupShapes, CountsWhatTheParserRecursesInto)
{
    vorl::state::Bounds small;
    small.depth = 3;
    small.attributesPerElement = 2;
    const auto problem = vorl::state::checkMarkup (GetParam().text, small);
    EXPECT_EQ (!problem.has_value(), GetParam().accepted) << problem.value_or ("accepted");

    // Whatever passes, JUCE's parser reads within the bounds.
    if (!problem.has_value())
    {
        const auto xml = juce::parseXML (juce::String::fromUTF8 (GetParam().text));
        ASSERT_NE (xml, nullptr);
        EXPECT_LE (parsedDepth (*xml), small.depth);
    }
}

INSTANTIATE_TEST_SUITE_P (Markup, MarkupShapes, ::testing::ValuesIn (markups),
                          [] (const auto& info) { return std::string (info.param.name); });

// A repeated attribute is found wherever the two copies sit among an
// element's attributes, also as far apart as the bound allows.
TEST (ParsedChecks, FindARepeatAnywhereAmongAnElementsAttributes)
{
    const int count = bounds.attributesPerElement;
    const struct
    {
        int repeatedAt; // the last attribute repeats this one's name; -1: none does
        bool refused;
    } cases[] = {{-1, false}, {0, true}, {count / 2, true}, {count - 2, true}};
    for (const auto& c : cases)
    {
        std::string text = "<VORL_STATE><b";
        for (int i = 0; i < count - 1; ++i)
            text += " a" + std::to_string (i) + "=\"0\"";
        text += " a" + std::to_string (c.repeatedAt < 0 ? count : c.repeatedAt) + "=\"1\"/></VORL_STATE>";
        ASSERT_EQ (vorl::state::checkMarkup (text), std::nullopt);
        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        const auto problem = vorl::state::checkParsed (*xml);
        EXPECT_EQ (problem.has_value(), c.refused) << "repeat of attribute " << c.repeatedAt;
    }
}

// A real saved state passes every check with the default bounds.
TEST (SavedStateChecks, PassARealState)
{
    VorlProcessor p;
    setParameter (p, "mix", 0.3f);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    EXPECT_EQ (vorl::state::checkBeforeParsing (saved.getData(), (int) saved.getSize()), std::nullopt);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (vorl::state::checkParsed (*xml), std::nullopt);
}

} // namespace
