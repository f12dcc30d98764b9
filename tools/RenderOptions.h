#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace vorl::render
{

// A problem with the command line, an input file or an output path. The tool
// prints the message and exits with code 2.
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// One `ID=VALUE` assignment as typed, before it is checked against the
// processor's parameters.
struct Assignment
{
    juce::String id;
    juce::String valueText;
};

// One `--at SECONDS:ID=VALUE` change.
struct TimedAssignment
{
    double seconds = 0.0;
    Assignment assignment;
};

// One `--note-on SECONDS:NOTE` or `--note-off SECONDS:NOTE`.
struct TimedNote
{
    double seconds = 0.0;
    int note = 0;
    bool on = true;
};

struct RenderOptions
{
    std::optional<juce::File> input; // none: the built-in demo input
    juce::File output;
    int blockSize = 512;
    std::optional<double> hostBpm;
    std::optional<std::size_t> preset;     // --preset, as an index into the factory presets
    std::vector<Assignment> initial;       // --set, in command-line order, after the preset
    std::vector<TimedAssignment> schedule; // --at, in command-line order
    std::vector<TimedNote> notes;          // --note-on and --note-off, in command-line order
    std::optional<juce::File> plot;
    std::optional<juce::File> snapshot;
    float snapshotScale = 1.0f;
    bool inputFromStdin = false; // --in -: `input` is then a placeholder
    bool outputToStdout = false; // --out -: `output` is then a placeholder
    bool showHelp = false;
    bool listPresets = false;
    bool listParams = false;
};

// The factory presets' names, one a line.
juce::String presetListText();

// Every parameter, one a line: its ID, name, values (unit and range, or
// choices) and default.
juce::String parameterListText();

juce::String usageText();

// Parses the arguments after the program name. Throws RenderError naming the
// offending option or value.
RenderOptions parseArguments (const juce::StringArray& args);

// Strict number parsing: the whole text must be one finite number.
std::optional<double> parseNumber (const juce::String& text);

Assignment parseAssignment (const juce::String& text, const juce::String& option);
TimedAssignment parseTimedAssignment (const juce::String& text);
TimedNote parseTimedNote (const juce::String& text, bool on);

// An assignment checked against a processor: the parameter and the value in
// its own units (clamping is left to the parameter, as host automation does).
struct ResolvedAssignment
{
    juce::RangedAudioParameter* parameter = nullptr;
    float value = 0.0f;
};

// Finds the parameter by identifier and reads the value: a number inside the
// parameter's range, a switch's on/off, or a menu's text (never its index).
// Throws RenderError naming the range or the choices.
ResolvedAssignment resolve (juce::AudioProcessor& processor, const Assignment& assignment);

// Sets a parameter the way host automation does: through its normalised value,
// so it lands on the parameter's grid.
void apply (const ResolvedAssignment& assignment);

// The first frame index, counted in blocks of `blockSize`, at which a change
// scheduled for `seconds` takes effect: the start of the first block whose
// first frame f satisfies f >= seconds * sampleRate. With blocks of 1, the
// frame a change lands on.
juce::int64 firstBlockFrameAtOrAfter (double seconds, double sampleRate, int blockSize);

// Timed parameter changes and MIDI notes, in the order they apply: by time,
// and in command-line order among equal times.
class Schedule
{
  public:
    struct Entry
    {
        double seconds = 0.0;
        ResolvedAssignment change; // unless `note` is set
        std::optional<juce::MidiMessage> note;
    };

    Schedule() = default;
    explicit Schedule (std::vector<Entry> entries);

    // Applies every change due at `frame` and adds every note due there to
    // `midi` at sample position 0; returns how many were due.
    int applyDue (juce::int64 frame, double sampleRate, juce::MidiBuffer* midi = nullptr);

    // The frame the next pending entry lands on, if one is pending.
    std::optional<juce::int64> nextFrame (double sampleRate) const;

    size_t size() const { return entries.size(); }
    size_t pending() const { return entries.size() - next; }
    const std::vector<Entry>& all() const { return entries; }

  private:
    std::vector<Entry> entries;
    size_t next = 0;
};

} // namespace vorl::render
