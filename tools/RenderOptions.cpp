/*
 * Turns the words of a command line into a RenderOptions value, then its textual assignments into
 * values of the processor's parameters. parseArguments checks syntax and fixed limits but keeps
 * parameter IDs and values as text, since judging them takes the processor; resolve does that
 * later, and apply writes the result. A Schedule holds resolved changes and notes in time order:
 * nextFrame says where the next block must start, and applyDue, called at that frame, delivers
 * what is due. The parsing and resolving functions throw RenderError at the first bad input,
 * quoting the option or value at fault.
 */
#include "RenderOptions.h"

#include "ParameterListing.h"
#include "editor/EditorMath.h"
#include "params/FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vorl::render
{

namespace
{
// One line per parameter: its ID, then its values and default.
juce::String parameterLines()
{
    juce::String lines;
    // The ID is padded to 11 columns so the values line up. The parameter's name is left out here,
    // unlike in parameterListText.
    for (const auto& row : params::table)
        lines << "  " << juce::String (row.id).paddedRight (' ', 11) << "  " << valuesText (row)
              << " (default " << defaultText (row) << ")\n";
    return lines;
}
} // namespace

// Built from listingLine, so each row carries its name as well and has no indent. Every line, the
// last included, ends in a newline.
juce::String parameterListText()
{
    juce::String list;
    for (const auto& row : params::table)
        list << listingLine (row) << "\n";
    return list;
}

juce::String presetListText()
{
    juce::String list;
    for (const auto& preset : params::factoryPresets)
        list << preset.name << "\n";
    return list;
}

juce::String usageText()
{
    // The parameter section is generated from params::table and appended, so a new row shows up in
    // the help without an edit here. The limits quoted in the fixed text, such as the default
    // block size, are plain words and must be kept in step by hand.
    return juce::String ("usage: vorl-render [--in IN.wav] --out OUT.wav [--block N] [--host-bpm X]\n"
                         "                   [--preset NAME] [--set ID=VALUE]... [--at SECONDS:ID=VALUE]...\n"
                         "                   [--note-on SECONDS:NOTE]... [--note-off SECONDS:NOTE]...\n"
                         "                   [--plot PLOT.png] [--snapshot EDITOR.png [--scale S]]\n"
                         "\n"
                         "Runs Tessaray VORL over a sound file and writes the result in the format its\n"
                         "extension names: .wav (32-bit float), .flac or .aiff/.aif (24-bit).\n"
                         "\n"
                         "  --in FILE          WAV, AIFF or FLAC, mono or stereo, 8 to 384 kHz; '-' reads\n"
                         "                     standard input. Without it\n"
                         "                     a built-in 120 BPM drum pattern is rendered with a default\n"
                         "                     performance: capture on beat 5, release two bars later,\n"
                         "                     automatic contraction (manualMode=0).\n"
                         "  --out FILE         the output, .wav, .flac, .aiff or .aif (never the input\n"
                         "                     file); any other extension is refused. '-' writes a WAV\n"
                         "                     to standard output (the summary then goes to stderr)\n"
                         "  --block N          block size in frames (default 512)\n"
                         "  --host-bpm X       the host's play head reports tempo X (default: no tempo)\n"
                         "  --preset NAME      a factory preset before the first block, as a host's\n"
                         "                     program change loads it; --set values apply after it\n"
                         "  --list-presets     print the factory presets' names, one a line, and exit\n"
                         "  --list-params      print every parameter, one a line: ID, name, unit,\n"
                         "                     range or choices, default; then exit\n"
                         "  --set ID=VALUE     a parameter value before the first block: a number in\n"
                         "                     the parameter's range and units, on/off for switches,\n"
                         "                     a menu's text for menus (start=1/16); a menu refuses\n"
                         "                     a bare number and any value outside its range is\n"
                         "                     refused, never clamped\n"
                         "  --at SEC:ID=VALUE  a parameter change at the first frame at or after SEC\n"
                         "                     seconds; the block is split there, as a host with\n"
                         "                     sample-accurate automation does\n"
                         "  --note-on SEC:NOTE  a MIDI note-on (channel 1, velocity 100) at the first\n"
                         "  --note-off SEC:NOTE frame at or after SEC seconds; notes hold the capture\n"
                         "                     as in a host (60 to 67 pick the loop length)\n"
                         "  --plot FILE        a PNG of the input and output waveforms and the loop\n"
                         "  --snapshot FILE    a PNG of the editor as it looks at the end\n"
                         "  --scale S          scale of the editor picture (default 1)\n"
                         "\n"
                         "A file whose header claims more frames than it holds is rendered as far as it\n"
                         "goes, with a warning. Exit status: 0 when written; 2 for a bad option or input;\n"
                         "130 or 143 when stopped by SIGINT or SIGTERM. Nothing is written unless it is 0.\n"
                         "\n"
                         "Parameters (ID  values (default)):\n") +
           parameterLines();
}

// Accepts what strtod does, exponents included, with blanks around it: " 1e3 " gives 1000. Returns
// nothing instead of throwing, so each caller can word its own message with the option's name.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so `end` must have reached the end of the
    // text: "12abc" stops after 2 characters of 5 and is refused. The finite check turns away
    // "inf" and "nan", and also "1e999", which overflows to infinity. Callers can therefore
    // compare the result against limits without thinking of NaN.
    const double value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

// Splits at the first '=', so the value may hold more of them. "cutoff=800" has it at index 6 and
// gives "cutoff" and "800". Whether the ID exists and the value fits is left to resolve.
Assignment parseAssignment (const juce::String& text, const juce::String& option)
{
    const int equals = text.indexOfChar ('=');
    // Index 0 means no ID, -1 no '=' at all, and the last index no value.
    if (equals <= 0 || equals == text.length() - 1)
        throw RenderError ((option + " expects ID=VALUE, got '" + text + "'").toStdString());
    return {text.substring (0, equals).trim(), text.substring (equals + 1).trim()};
}

TimedAssignment parseTimedAssignment (const juce::String& text)
{
    // The first colon ends the time; any later one belongs to the assignment. "1.5:cutoff=800"
    // gives 1.5 seconds and hands "cutoff=800" on to parseAssignment.
    const int colon = text.indexOfChar (':');
    if (colon <= 0)
        throw RenderError (("--at expects SECONDS:ID=VALUE, got '" + text + "'").toStdString());

    const auto secondsText = text.substring (0, colon);
    const auto seconds = parseNumber (secondsText);
    if (!seconds.has_value() || *seconds < 0.0)
        throw RenderError (
            ("--at: bad time '" + secondsText + "' in '" + text + "' (expected seconds, 0 or more)")
                .toStdString());

    return {*seconds, parseAssignment (text.substring (colon + 1), "--at")};
}

TimedNote parseTimedNote (const juce::String& text, bool on)
{
    const juce::String option = on ? "--note-on" : "--note-off";
    const int colon = text.indexOfChar (':');
    // Both halves are parsed before the colon is checked. That is harmless when it is missing:
    // indexOfChar gives -1, substring then yields an empty time, and the check below throws before
    // anything is used.
    const auto seconds = parseNumber (text.substring (0, colon));
    const auto note = parseNumber (text.substring (colon + 1));
    if (colon <= 0 || !seconds.has_value() || *seconds < 0.0)
        throw RenderError (
            (option + ": bad time in '" + text + "' (expected SECONDS:NOTE, seconds 0 or more)")
                .toStdString());
    // Comparing with floor refuses fractions such as 60.5, and the bounds make the cast to int
    // below exact.
    if (!note.has_value() || *note != std::floor (*note) || *note < 0.0 || *note > 127.0)
        throw RenderError (
            (option + ": bad note in '" + text + "' (expected a MIDI note number, 0 to 127)").toStdString());
    return {*seconds, (int) *note, on};
}

namespace
{
// Moves `i` on to the value, so the caller's loop, which adds one more, continues after it. The
// next word is taken whatever it starts with: that lets "-" through as a file name.
juce::String takeValue (const juce::StringArray& args, int& i)
{
    const auto& option = args[i];
    if (i + 1 >= args.size())
        throw RenderError ((option + " needs a value").toStdString());
    return args[++i];
}

// A relative path is taken from the working directory; getChildFile returns an absolute one as it
// is.
juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The optional doubles as the record of whether the option was seen, so no separate flag is needed
// for file options.
void setOnce (std::optional<juce::File>& slot, const juce::String& option, const juce::String& path)
{
    if (slot.has_value())
        throw RenderError ((option + " given twice").toStdString());
    if (path.isEmpty())
        throw RenderError ((option + " needs a file name").toStdString());
    slot = fileFromArgument (path);
}
} // namespace

RenderOptions parseArguments (const juce::StringArray& args)
{
    RenderOptions options;
    std::optional<juce::File> output;
    bool blockGiven = false, scaleGiven = false;

    // Options may come in any order, so checks that involve two of them wait until the loop is
    // over.
    for (int i = 0; i < args.size(); ++i)
    {
        // takeValue advances `i`, but this reference stays on the option word, so it can still be
        // compared and named in messages afterwards.
        const auto& arg = args[i];

        if (arg == "--help" || arg == "-h")
        {
            // Parsing goes on after a request for help or a list, so a bad option later on the
            // line still throws.
            options.showHelp = true;
        }
        else if (arg == "--list-presets")
        {
            options.listPresets = true;
        }
        else if (arg == "--list-params")
        {
            options.listParams = true;
        }
        else if (arg == "--preset")
        {
            const auto name = takeValue (args, i);
            if (options.preset.has_value())
                throw RenderError ("--preset given twice");
            const auto index = params::presetIndexOf (name.toStdString());
            // An index at or past presetCount is the answer for a name that matches no preset.
            if (index >= params::presetCount)
                throw RenderError (
                    ("--preset: unknown preset '" + name + "' (--list-presets lists them)").toStdString());
            options.preset = index;
        }
        else if (arg == "--in")
        {
            const auto path = takeValue (args, i);
            setOnce (options.input, arg, path);
            // The slot is filled for "-" too, which is how a second --in is noticed; this flag,
            // not the File, marks standard input. "./-" leaves it false and so names a real file
            // called "-".
            options.inputFromStdin = path == "-";
        }
        else if (arg == "--out")
        {
            const auto path = takeValue (args, i);
            setOnce (output, arg, path);
            options.outputToStdout = path == "-";
        }
        else if (arg == "--plot")
        {
            setOnce (options.plot, arg, takeValue (args, i));
        }
        else if (arg == "--snapshot")
        {
            setOnce (options.snapshot, arg, takeValue (args, i));
        }
        else if (arg == "--block")
        {
            const auto text = takeValue (args, i);
            const auto n = parseNumber (text);
            // blockSize holds a number even when the option is absent, so a flag has to remember
            // that it was given.
            if (blockGiven)
                throw RenderError ("--block given twice");
            if (!n.has_value() || *n != std::floor (*n) || *n < 1.0 || *n > 65536.0)
                throw RenderError (
                    ("--block: bad block size '" + text + "' (expected a whole number of frames, 1 to 65536)")
                        .toStdString());
            options.blockSize = (int) *n;
            blockGiven = true;
        }
        else if (arg == "--host-bpm")
        {
            const auto text = takeValue (args, i);
            const auto bpm = parseNumber (text);
            if (options.hostBpm.has_value())
                throw RenderError ("--host-bpm given twice");
            if (!bpm.has_value() || *bpm <= 0.0)
                throw RenderError (
                    ("--host-bpm: bad tempo '" + text + "' (expected beats per minute above 0)")
                        .toStdString());
            options.hostBpm = *bpm;
        }
        else if (arg == "--scale")
        {
            const auto text = takeValue (args, i);
            const auto scale = parseNumber (text);
            if (scaleGiven)
                throw RenderError ("--scale given twice");
            // Above 0 is all that is asked at the low end. Whether a tiny scale leaves any pixels
            // depends on the editor's size and is settled after the loop.
            if (!scale.has_value() || *scale <= 0.0 || *scale > 8.0)
                throw RenderError (
                    ("--scale: bad scale '" + text + "' (expected a number above 0, at most 8)")
                        .toStdString());
            options.snapshotScale = (float) *scale;
            scaleGiven = true;
        }
        else if (arg == "--set")
        {
            // Assignments are kept in command-line order and the same ID may appear more than
            // once; nothing is merged here.
            options.initial.push_back (parseAssignment (takeValue (args, i), arg));
        }
        else if (arg == "--at")
        {
            options.schedule.push_back (parseTimedAssignment (takeValue (args, i)));
        }
        else if (arg == "--note-on" || arg == "--note-off")
        {
            options.notes.push_back (parseTimedNote (takeValue (args, i), arg == "--note-on"));
        }
        else if (arg.startsWith ("-"))
        {
            throw RenderError (("unknown option '" + arg + "'").toStdString());
        }
        else
        {
            throw RenderError (("unexpected argument '" + arg + "'").toStdString());
        }
    }

    // Must come before the --out check, so that --help and the lists work on their own.
    if (options.showHelp || options.listPresets || options.listParams)
        return options;

    if (!output.has_value())
        throw RenderError ("missing --out OUT.wav");
    options.output = *output;

    if (scaleGiven && !options.snapshot.has_value())
        throw RenderError ("--scale needs --snapshot");

    // A picture with no pixels makes libpng abort, after the whole render.
    if (options.snapshot.has_value())
        if (const auto size = vorl::editor::sizeForScale (options.snapshotScale); size.x < 1 || size.y < 1)
            throw RenderError ("--scale " + juce::String (options.snapshotScale).toStdString() +
                               ": the editor picture would be " + std::to_string (size.x) + " x " +
                               std::to_string (size.y) + " pixels; it needs at least one each way");

    return options;
}

namespace
{
// The position in the menu, as a float, is the parameter's plain value. With the choices Low-pass,
// High-pass and Band-pass, "high-pass" gives 1.
std::optional<float> choiceIndex (const juce::StringArray& choices, const juce::String& text)
{
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].equalsIgnoreCase (text))
            return (float) i;
    return std::nullopt;
}

// Only words are handled here; 0 and 1 have already been taken as numbers by the time resolve
// calls this.
std::optional<float> switchValue (const juce::String& text)
{
    for (auto on : {"on", "true", "yes"})
        if (text.equalsIgnoreCase (on))
            return 1.0f;
    for (auto off : {"off", "false", "no"})
        if (text.equalsIgnoreCase (off))
            return 0.0f;
    return std::nullopt;
}

juce::String knownIdentifiers (juce::AudioProcessor& processor)
{
    juce::StringArray ids;
    // Parameters without an ID cannot be named in an assignment, so the cast leaves them out of
    // the message.
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            ids.add (withId->paramID);
    return ids.joinIntoString (", ");
}
} // namespace

namespace
{
// Returns a pointer into params::table, or null for an unknown ID. The match is exact, unlike the
// one for menu and switch texts.
const params::Parameter* rowOf (const juce::String& id)
{
    for (const auto& row : params::table)
        if (id == row.id)
            return &row;
    return nullptr;
}

// Returns the error instead of throwing it, so the `throw` stands in resolve, where the compiler
// can see that the path ends.
RenderError badValue (const Assignment& assignment, const juce::String& why)
{
    return RenderError (
        ("bad value '" + assignment.valueText + "' for " + assignment.id + " (" + why + ")").toStdString());
}
} // namespace

// Tries the readings in a fixed order: menu text, then number, then switch word. The result holds
// a value in the parameter's own units and a pointer to a parameter the processor owns, so it must
// not outlive the processor.
ResolvedAssignment resolve (juce::AudioProcessor& processor, const Assignment& assignment)
{
    juce::RangedAudioParameter* parameter = nullptr;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->paramID == assignment.id)
                parameter = ranged;

    // Both are needed: the processor's parameter receives the value, while the table's row
    // supplies the range and the wording of errors.
    const auto* row = rowOf (assignment.id);
    if (parameter == nullptr || row == nullptr)
        throw RenderError (
            ("unknown parameter '" + assignment.id + "' (known: " + knownIdentifiers (processor) + ")")
                .toStdString());

    // A menu's number is only its position in the menu: "start=4" meaning
    // 1/16 is a trap, so menus take their text alone.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        if (auto value = choiceIndex (choice->choices, assignment.valueText))
            return {parameter, *value};
        throw badValue (assignment, "expected one of: " + choice->choices.joinIntoString (", "));
    }

    // Both ends of the range are allowed: for 20 .. 20000, 20000 passes and 20001 throws. Switches
    // given as numbers return from here as well.
    if (auto number = parseNumber (assignment.valueText))
    {
        // The parameter would clamp it without a word; say so instead.
        if (*number < row->range.min || *number > row->range.max)
            throw badValue (assignment, "outside " + juce::String (valuesText (*row)));
        return {parameter, (float) *number};
    }

    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        if (auto value = switchValue (assignment.valueText))
            return {parameter, *value};

    throw badValue (assignment, "expected " + juce::String (row->kind == params::Kind::toggle
                                                                ? "0, 1, on or off"
                                                                : "a number, " + valuesText (*row)));
}

void apply (const ResolvedAssignment& assignment)
{
    auto* parameter = assignment.parameter;
    // The host-facing call takes a position from 0 to 1, not the plain value. For a menu of three,
    // index 1 becomes 0.5.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (assignment.value));
}

// Example: 0.5 s at 48000 Hz is frame 24000. With blocks of 512, 24000 / 512 is 46.875, so k
// starts at 45; 23040 and 23552 are too early, and k = 47 gives 24064.
juce::int64 firstBlockFrameAtOrAfter (double seconds, double sampleRate, int blockSize)
{
    const double threshold = seconds * sampleRate;
    // At least 1, or a block size of 0 would divide by zero below and the loop would never
    // advance.
    const auto block = (juce::int64) std::max (1, blockSize);
    // Start just below the estimate and step up, so the comparison that
    // decides is the same double comparison the render loop makes.
    auto k = std::max<juce::int64> (0, (juce::int64) std::floor (threshold / (double) block) - 1);
    while ((double) (k * block) < threshold)
        ++k;
    return k * block;
}

Schedule::Schedule (std::vector<Entry> e) : entries (std::move (e))
{
    // Stable, so entries with the same time keep the order they were passed in; of two changes to
    // one parameter at the same second, the later one wins.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return a.seconds < b.seconds; });
}

// `next` moves on past each entry delivered, so none is applied twice; frames must be passed in
// rising order. The count returned includes notes, even those dropped because `midi` is null.
int Schedule::applyDue (juce::int64 frame, double sampleRate, juce::MidiBuffer* midi)
{
    int applied = 0;
    for (; next < entries.size() && (double) frame >= entries[next].seconds * sampleRate; ++next, ++applied)
    {
        const auto& entry = entries[next];
        if (!entry.note.has_value())
            apply (entry.change);
        else if (midi != nullptr)
            midi->addEvent (*entry.note, 0);
    }
    return applied;
}

// Call it after applyDue for the current frame: what remains is then still ahead, so the result is
// greater than that frame and the block to render is not empty. Empty once all entries are
// delivered.
std::optional<juce::int64> Schedule::nextFrame (double sampleRate) const
{
    if (next >= entries.size())
        return std::nullopt;
    // A block size of 1 gives the exact frame: 0.1001 s at 44100 Hz is 4414.41, so 4415. The test
    // is the one applyDue makes, so the entry is due at the frame returned and not one later.
    return firstBlockFrameAtOrAfter (entries[next].seconds, sampleRate, 1);
}

} // namespace vorl::render
