// Command-line parsing, parameter assignments and the timing of scheduled
// changes, called directly.

#include "RenderOptions.h"
#include "ToolTestSupport.h"
#include "params/FactoryPresets.h"
#include "plugin/VorlProcessor.h"

using namespace vorl::render;

namespace
{
// Cuts the command line at spaces, so a value that holds a space cannot be written this way; the
// preset test hands parseArguments a ready list for "Dub Echo".
juce::StringArray split (const char* commandLine)
{
    return juce::StringArray::fromTokens (commandLine, " ", "");
}

// Reads the current value in the parameter's own units, not the 0 to 1 a host sees: decay set to
// 35 reads 35, and a choice reads as its index. The id must exist, since the lookup gives a null
// pointer for an unknown one and the result is dereferenced at once.
float rawValue (VorlProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (RenderArguments, EveryOptionIsRead)
{
    const auto options = parseArguments (
        split ("--in a.wav --out b.wav --block 256 --host-bpm 140.5 --set decay=35 --set start=1/16 "
               "--at 1.5:capture=1 --at 0.25:filterMode=High-pass --plot p.png --snapshot s.png --scale 1.5 "
               "--note-on 0.5:60 --note-off 1.25:60"));

    // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
    // when it is empty.
    ASSERT_TRUE (options.input.has_value());
    EXPECT_EQ (options.input->getFileName(), "a.wav");
    EXPECT_EQ (options.output.getFileName(), "b.wav");
    // A relative name is taken from the current working directory, so the parsed option already
    // holds an absolute path.
    EXPECT_EQ (options.output, juce::File::getCurrentWorkingDirectory().getChildFile ("b.wav"));
    EXPECT_EQ (options.blockSize, 256);
    ASSERT_TRUE (options.hostBpm.has_value());
    EXPECT_DOUBLE_EQ (*options.hostBpm, 140.5);
    // Repeated --set options add up in the order given. The size is asserted first because an
    // index into a shorter vector would be undefined.
    ASSERT_EQ (options.initial.size(), 2u);
    EXPECT_EQ (options.initial[1].id, "start");
    // Parsing keeps the value as text. Only resolve, which has a processor to ask, can tell that
    // 1/16 is a valid choice for start.
    EXPECT_EQ (options.initial[1].valueText, "1/16");
    ASSERT_EQ (options.schedule.size(), 2u);
    // The 1.5 s change stays ahead of the 0.25 s one: parsing does not sort by time, that is left
    // to Schedule.
    EXPECT_DOUBLE_EQ (options.schedule[0].seconds, 1.5);
    EXPECT_EQ (options.schedule[1].assignment.valueText, "High-pass"); // command-line order kept
    EXPECT_EQ (options.plot->getFileName(), "p.png");
    EXPECT_EQ (options.snapshot->getFileName(), "s.png");
    EXPECT_FLOAT_EQ (options.snapshotScale, 1.5f);
    // Note-ons and note-offs share one list and are told apart by the flag, so their order
    // relative to each other survives parsing.
    ASSERT_EQ (options.notes.size(), 2u);
    EXPECT_DOUBLE_EQ (options.notes[0].seconds, 0.5);
    EXPECT_EQ (options.notes[0].note, 60);
    EXPECT_TRUE (options.notes[0].on);
    EXPECT_DOUBLE_EQ (options.notes[1].seconds, 1.25);
    EXPECT_FALSE (options.notes[1].on);
}

TEST (RenderArguments, APresetByNameAndTheListWithoutAnOutput)
{
    const auto options = parseArguments ({"--out", "b.wav", "--preset", "Dub Echo", "--set", "mix=0.5"});
    ASSERT_TRUE (options.preset.has_value());
    // The option holds the preset's index, not its name. Comparing with a lookup instead of a
    // literal number keeps the test valid when presets are reordered.
    EXPECT_EQ (*options.preset, vorl::params::presetIndexOf ("Dub Echo"));
    // A preset and single assignments may be combined; the preset does not add entries to the
    // assignment list.
    EXPECT_EQ (options.initial.size(), 1u);
    EXPECT_FALSE (parseArguments (split ("--out b.wav")).preset.has_value());
    // Listing presets lifts the demand for --out, which otherwise fails with "missing --out" as in
    // the table of bad command lines.
    EXPECT_TRUE (parseArguments (split ("--list-presets")).listPresets);
}

TEST (RenderArguments, DefaultsWithoutOptionalArguments)
{
    // --out alone makes a complete command line; what is checked below are the values the other
    // options take when left out.
    const auto options = parseArguments (split ("--out b.wav"));
    EXPECT_FALSE (options.input.has_value()); // the demo input
    EXPECT_EQ (options.blockSize, 512);
    EXPECT_FALSE (options.hostBpm.has_value());
    EXPECT_TRUE (options.initial.empty());
    EXPECT_TRUE (options.schedule.empty());
}

TEST (RenderArguments, BadCommandLinesNameTheProblem)
{
    struct Case
    {
        const char* args;
        // A fragment the error text must contain, so a case may stop before the end of a long
        // message.
        const char* message;
    };
    // Apart from the one that tests for it, these lines all carry --out, so a missing output
    // cannot be the error that hides the one meant.
    const Case cases[] = {
        {"--out b.wav --bogus", "unknown option '--bogus'"},
        {"--out b.wav stray", "unexpected argument 'stray'"},
        {"--in a.wav", "missing --out"},
        {"--out b.wav --block", "--block needs a value"},
        {"--out b.wav --block 0", "bad block size '0'"},
        {"--out b.wav --block 1.5", "bad block size '1.5'"},
        {"--out b.wav --block lots", "bad block size 'lots'"},
        {"--out b.wav --host-bpm -3", "bad tempo '-3'"},
        {"--out b.wav --host-bpm nan", "bad tempo 'nan'"},
        {"--out b.wav --set decay", "--set expects ID=VALUE, got 'decay'"},
        {"--out b.wav --set =5", "--set expects ID=VALUE"},
        {"--out b.wav --set decay=", "--set expects ID=VALUE"},
        {"--out b.wav --at capture=1", "--at expects SECONDS:ID=VALUE"},
        {"--out b.wav --at soon:capture=1", "bad time 'soon'"},
        {"--out b.wav --at -1:capture=1", "bad time '-1'"},
        {"--out b.wav --at inf:capture=1", "bad time 'inf'"},
        {"--out b.wav --at 2:capture", "--at expects ID=VALUE"},
        {"--in a.wav --in c.wav --out b.wav", "--in given twice"},
        {"--out b.wav --out c.wav", "--out given twice"},
        {"--out b.wav --scale 2", "--scale needs --snapshot"},
        {"--out b.wav --snapshot s.png --scale 0", "bad scale '0'"},
        {"--out b.wav --preset Nope", "unknown preset 'Nope'"},
        {"--out b.wav --preset Default --preset Default", "--preset given twice"},
        {"--out b.wav --preset", "--preset needs a value"},
        {"--out b.wav --note-on 60", "--note-on: bad time in '60'"},
        {"--out b.wav --note-on -1:60", "--note-on: bad time in '-1:60'"},
        {"--out b.wav --note-off 1:128",
         "--note-off: bad note in '1:128' (expected a MIDI note number, 0 to 127)"},
        {"--out b.wav --note-on 1:60.5", "--note-on: bad note in '1:60.5'"},
        {"--out b.wav --note-on 1:C3", "--note-on: bad note in '1:C3'"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        try
        {
            parseArguments (split (c.args));
            // Reached only when parseArguments returns normally. The failure is not fatal, so the
            // remaining cases still run, and the trace above names the line that was accepted.
            ADD_FAILURE() << "accepted";
        }
        catch (const RenderError& e)
        {
            EXPECT_TRUE (juce::String (e.what()).contains (c.message)) << e.what();
        }
    }
}

// "Whole" refers to the text, not to integers: 2.5 passes, while 12abc is refused instead of being
// read as 12, and 1/16 instead of being read as 1. Spaces around the number are allowed.
TEST (RenderArguments, NumbersMustBeWholeAndFinite)
{
    struct Case
    {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {{"35", 35.0},           {" 2.5 ", 2.5},          {"-1e-3", -0.001},
                          {"1/16", std::nullopt}, {"12abc", std::nullopt}, {"", std::nullopt},
                          {"inf", std::nullopt},  {"nan", std::nullopt}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Compares optionals: an empty one equals only another empty one, and two numbers must be
        // the same double, with no tolerance.
        EXPECT_EQ (parseNumber (c.text), c.value);
    }
}

// Values go through the parameter objects, so they land where host automation
// would: clamped to the range and snapped to the grid.
TEST (RenderAssignments, ValuesLandOnTheParameterGrid)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    // Choices are given by their text, in either case, and read back as a position counted from 0:
    // 1 bar, 1/2, 1/4, 1/8, 1/16 puts 1/16 at 4. Stepped values go to the nearest step: 8.1 is
    // 32.4 quarters and becomes 32, or 8.0; 8.2 is 32.8 and becomes 33, or 8.25.
    const Case cases[] = {
        {"decay", "35", 35.0f},
        {"start", "1/16", 4.0f}, // choice text
        {"end", "1 bar", 0.0f},
        {"end", "1/128", 7.0f},
        {"filterMode", "High-pass", 1.0f},
        {"filterMode", "band-pass", 2.0f},
        {"manualMode", "0", 0.0f},
        {"manualMode", "off", 0.0f},
        {"host", "Off", 0.0f},
        {"capture", "on", 1.0f},
        {"sweep", "8.1", 8.0f}, // 0.25 grid
        {"sweep", "8.2", 8.25f},
        {"cutoff", "440.4", 440.0f}, // whole hertz
        {"roomTime", "1.234", 1.23f},
        {"tempo", "97.5", 97.5f},
        {"decay", "100", 100.0f}, // the ends of a range are inside it
        {"output", "-24", -24.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + c.text);
        // A new processor for each case, so that a value left by an earlier one cannot make a
        // later one pass.
        VorlProcessor processor;
        // Two steps: resolve checks the identifier and text and throws on a bad one, apply then
        // sets the parameter. The schedule relies on the same split to hold checked changes until
        // they are due.
        apply (resolve (processor, {c.id, c.text}));
        // The tolerance absorbs float rounding but is far finer than the grids tested: 1.234 left
        // unsnapped would miss 1.23 by 0.004 and fail.
        EXPECT_NEAR (rawValue (processor, c.id), c.expected, 1e-4f);
    }
}

TEST (RenderAssignments, UnknownIdentifiersAndBadValuesAreRefused)
{
    struct Case
    {
        const char* id;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"nonsense", "1", "unknown parameter 'nonsense'"},
        {"Decay", "1", "unknown parameter 'Decay'"}, // identifiers are exact
        {"decay", "abc", "bad value 'abc' for decay (expected a number, 0 .. 100 %)"},
        {"decay", "inf", "bad value 'inf' for decay"},
        {"start", "1/3", "bad value '1/3' for start (expected one of: 1 bar, 1/2, 1/4, 1/8, 1/16"},
        {"filterMode", "Notch", "one of: Low-pass, High-pass, Band-pass"},
        {"capture", "maybe", "bad value 'maybe' for capture (expected 0, 1, on or off)"},
        // A menu's index would be a trap (start=4 meaning 1/16): the choices are shown.
        {"start", "4", "bad value '4' for start (expected one of: 1 bar, 1/2, 1/4, 1/8, 1/16, 1/32"},
        {"filterMode", "1", "bad value '1' for filterMode (expected one of: Low-pass, High-pass"},
        {"quantize", "0", "bad value '0' for quantize (expected one of: Off, 1/16"},
        // Out of range is refused, with the range, not clamped.
        {"mix", "50", "bad value '50' for mix (outside 0 .. 1, as a fraction: 0.5 is 50 %)"},
        {"cutoff", "30000", "bad value '30000' for cutoff (outside 20 .. 20000 Hz, steps of 1)"},
        {"roomTime", "10", "bad value '10' for roomTime (outside 0.3 .. 6 s)"},
        {"decay", "-5", "bad value '-5' for decay (outside 0 .. 100 %)"},
        {"output", "-30", "(outside -24 .. 6 dB)"},
        {"capture", "2", "bad value '2' for capture (outside off or on)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + c.text);
        VorlProcessor processor;
        try
        {
            // resolve must throw by itself; nothing is applied here, so a bad assignment is caught
            // before it can touch a parameter.
            resolve (processor, {c.id, c.text});
            ADD_FAILURE() << "accepted";
        }
        catch (const RenderError& e)
        {
            EXPECT_TRUE (juce::String (e.what()).contains (c.message)) << e.what();
        }
    }
}

TEST (RenderSchedule, ChangeTakesEffectAtFirstBlockStartingAtOrAfterItsTime)
{
    struct Case
    {
        double seconds, sampleRate;
        int block;
        juce::int64 frame;
    };
    // The time becomes a frame, rounded up, and that frame is rounded up to a multiple of the
    // block size. 0.5001 s at 1000 Hz is 500.1, past the block at 500, so the change waits for
    // 600. The product is taken as the double it is, with no tolerance, which is why 1.1 s lands
    // on 52801 and not 52800.
    const Case cases[] = {
        {0.0, 48000.0, 512, 0},     {0.5, 1000.0, 100, 500}, // exactly on a block start
        {0.4999, 1000.0, 100, 500}, {0.5001, 1000.0, 100, 600},
        {2.0, 48000.0, 512, 96256},                           // 96000 / 512 = 187.5 -> block 188
        {1.0, 44100.0, 441, 44100}, {1.1, 48000.0, 1, 52801}, // 1.1 * 48000 is 52800.00000000001 in double
        {2.3, 48000.0, 1, 110400},                            // and 2.3 * 48000 is 110399.99999999999
        {10.0, 48000.0, 7, 480004},                           // 480000 / 7 = 68571.4 -> 68572 * 7
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.seconds) + " s at " + juce::String (c.sampleRate) + " Hz, block " +
                      juce::String (c.block));
        EXPECT_EQ (firstBlockFrameAtOrAfter (c.seconds, c.sampleRate, c.block), c.frame);
    }
}

TEST (RenderSchedule, EqualTimesApplyInCommandLineOrder)
{
    VorlProcessor processor;
    // Resolves the change at once but does not apply it: decay keeps its default of 100 until
    // applyDue reaches the entry's time.
    auto change = [&] (double seconds, const char* text) {
        return Schedule::Entry{seconds, resolve (processor, {"decay", text}), std::nullopt};
    };
    // Given out of time order on purpose. The schedule has to put 0.5 first yet keep the two
    // entries at 1.0 as they came, 10 before 20, so that 20 is the value that remains.
    Schedule schedule ({change (1.0, "10"), change (0.5, "50"), change (1.0, "20")});

    struct Step
    {
        juce::int64 blockStart;
        // Changes made by this call alone, not the running total.
        int applied;
        float decay;
    };
    // At 1000 Hz the entries fall due at frames 500 and 1000. Frame 499 applies nothing, 500
    // applies one, 1000 applies both equal times in a single call, and 5000 shows that entries
    // already used are not applied again.
    const Step steps[] = {{0, 0, 100.0f},  {499, 0, 100.0f}, {500, 1, 50.0f},
                          {999, 0, 50.0f}, {1000, 2, 20.0f}, {5000, 0, 20.0f}};
    // The steps share one schedule and processor, and applying an entry uses it up, so they must
    // run in rising order of block start.
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.blockStart);
        EXPECT_EQ (schedule.applyDue (s.blockStart, 1000.0), s.applied);
        EXPECT_FLOAT_EQ (rawValue (processor, "decay"), s.decay);
    }
    EXPECT_EQ (schedule.pending(), 0u);
}

// The help lists every parameter the processor has, one line each, with its
// values and default as the README describes them.
TEST (RenderHelp, ListsEveryParameterWithItsValuesAndDefault)
{
    const auto lines = juce::StringArray::fromLines (usageText());
    VorlProcessor processor;
    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*p).paramID;
        // Counts the lines whose first word is the identifier. Zero means a parameter missing from
        // the help, two a double entry, or a line of prose that happens to start with the same
        // word.
        int found = 0;
        for (const auto& line : lines)
            found += line.trimStart().upToFirstOccurrenceOf (" ", false, false) == id ? 1 : 0;
        EXPECT_EQ (found, 1) << id;
    }

    const char* expected[] = {
        "  capture      off or on (default off)",
        "  end          1 bar, 1/2, 1/4, 1/8, 1/16, 1/32, 1/64, 1/128 (default 1/64)",
        "  sweep        0.25 .. 32 beats, steps of 0.25 (default 8)",
        "  output       -24 .. 6 dB (default 0)",
        "  tempo        30 .. 300 BPM (default 120)",
        "  cutoff       20 .. 20000 Hz, steps of 1 (default 20000)",
        "  decay        0 .. 100 % (default 100)",
        "  filterMode   Low-pass, High-pass, Band-pass (default Low-pass)",
        "  roomTime     0.3 .. 6 s (default 1.8)",
        "  roomTone     0 .. 1, as a fraction: 0.5 is 50 % (default 0.5)",
    };
    // Whole lines are compared, so the two-space indent and the padding between columns are part
    // of what is checked.
    for (const auto* line : expected)
        EXPECT_TRUE (lines.contains (line)) << line;
}

// --list-params: one line a parameter, in the processor's order, each with
// its values and default, the same words the help and manual page use.
TEST (RenderHelp, ParameterListHasOneLineEachInProcessorOrder)
{
    // The trailing newline is trimmed first, since it would otherwise give an empty last line and
    // upset the count below.
    const auto lines = juce::StringArray::fromLines (parameterListText().trimEnd());
    VorlProcessor processor;
    const auto& parameters = processor.getParameters();
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ (lines.size(), parameters.size());
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i].upToFirstOccurrenceOf (" ", false, false),
                   dynamic_cast<juce::RangedAudioParameter&> (*parameters[i]).paramID);

    // Unlike the help, these lines have no indent and put the parameter's display name before the
    // values.
    for (const auto* line :
         {"start        Initial loop: 1 bar, 1/2, 1/4, 1/8, 1/16, 1/32, 1/64, 1/128 (default 1/4)",
          "mix          Wet mix: 0 .. 1, as a fraction: 0.5 is 50 % (default 1)",
          "cutoff       Filter cutoff Hz: 20 .. 20000 Hz, steps of 1 (default 20000)",
          "tails        Tails: off or on (default off)"})
        EXPECT_TRUE (lines.contains (line)) << line;
}
