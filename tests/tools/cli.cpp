// The built vorl-render binary, run as a user would: exit codes and messages,
// what it leaves on disk, and that its output is what the processor makes.

#include "RenderChild.h"
#include "RenderOptions.h"
#include "ToolTestSupport.h"
#include "params/FactoryPresets.h"
#include "plugin/VorlProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves the declaration of this variable to the program. startRender passes it on so that
// the child gets this process's environment.
extern char** environ;

using vorl::test::TempFolder;

namespace
{
// What a test learns from a finished render. The exit code keeps its -1 when the process could not
// be started or ran out of time, so a comparison with 0 or 2 fails in those cases too.
struct Run
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// A render still running after `timeoutMs` is stopped and fails the test
// with exit code -1. Its output must fit in the pipe, as a summary does.
Run runRender (const juce::StringArray& args, int timeoutMs = 60000, const juce::StringArray& shell = {})
{
    juce::StringArray command{VORL_RENDER_BINARY};
    command.addArray (args);
    // A shell line replaces the whole command, binary included, so `args` has no effect when
    // `shell` is given.
    if (!shell.isEmpty())
        command = shell; // a shell line, for redirections
    juce::ChildProcess process;
    Run run;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    if (!process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return run;
    }
    run.output = process.readAllProcessOutput();
    run.exitCode = (int) process.getExitCode();
    return run;
}

// Starts vorl-render with stdout and stderr going to `log`, with SIGINT and
// SIGTERM at their defaults whatever this process does with them. Returns
// the process id, or -1.
pid_t startRender (const juce::StringArray& args, const juce::File& log)
{
    // Has to live until posix_spawn has returned, because argv() points into the strings this
    // object owns.
    const vorl::test::RenderCommandLine command (args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // File actions run in the order they are added: descriptor 1 is opened on the log first, then
    // copied to 2. Sharing one open file, the two streams also share its offset, so neither
    // overwrites what the other wrote.
    posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // A child inherits blocked and ignored signals across exec. The empty mask unblocks all of
    // them, and the default set undoes an ignored SIGINT or SIGTERM, so a stop signal reaches the
    // renderer.
    sigset_t none, stopSignals;
    sigemptyset (&none);
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &stopSignals);
    // The mask and the default set stored above take effect only with these flags.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, and `pid` is unspecified
    // after a failure, hence the explicit -1 below.
    const int result = posix_spawn (&pid, command.argv()[0], &actions, &attributes, command.argv(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    return result == 0 ? pid : -1;
}

// The wait status of `pid` once it ends; kills it after `timeoutMs`.
std::optional<int> waitForExit (pid_t pid, int timeoutMs)
{
    int status = 0;
    // Time is counted in sleeps of 5 ms, not by a clock, so 30000 ms means 6000 polls and somewhat
    // more real time.
    for (int waited = 0; waited < timeoutMs; waited += 5)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
            return status;
        juce::Thread::sleep (5);
    }
    kill (pid, SIGKILL);
    // Blocks until the killed child is gone and collects it, so that no zombie stays behind. The
    // empty result then tells a time-out from a real wait status, of which 0 is a valid one.
    waitpid (pid, &status, 0);
    return std::nullopt;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    // Stays empty when the file cannot be read, so two missing files would compare equal. Check
    // the render's exit code before comparing outputs.
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Fills placeholders: IN and OUT become files in the folder, anything ending
// in .wav or .png a file in the folder too.
juce::StringArray inFolder (const TempFolder& folder, const juce::StringArray& args)
{
    juce::StringArray result;
    // The choice goes by the ending of the argument alone. A relative name such as
    // nofolder/out.wav lands under the folder, while getChildFile returns an absolute path
    // unchanged, so /proc/vorl-out.wav stays as it is. Names ending in .aiff or .flac are not
    // matched; the tests pass those as full paths.
    for (const auto& a : args)
        result.add (a.endsWith (".wav") || a.endsWith (".png") || a.endsWith ("/")
                        ? folder.file (a).getFullPathName()
                        : a);
    return result;
}

// Stands in for the host's transport and reports a tempo and nothing else. With `bpm` empty the
// processor gets a position without a tempo.
class DirectPlayHead : public juce::AudioPlayHead
{
  public:
    std::optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

// One parameter setting at a time from the start of the audio. The value is in the parameter's own
// units, not 0 to 1: 40 for decay, 0 or 1 for a switch, the index of the choice for a menu.
struct Change
{
    double seconds;
    const char* id;
    float value;
};

// Drives a processor the way a host would, independently of the tool.
struct DirectResult
{
    juce::AudioBuffer<float> audio;
    // True if the engine was looping at the end of at least one processed piece. Tests check it so
    // that a match between two unlooped signals cannot pass for a result.
    bool looped = false;
};

// Gives the reference that the tool's output is compared with. The processor is set up in a host's
// order (layout, play head, rate and block size, prepareToPlay), gets the `initial` settings,
// whose times are ignored, and then processes the input block by block with `changes` applied on
// the way.
DirectResult processDirectly (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                              std::optional<double> hostBpm, const std::vector<Change>& initial,
                              const std::vector<Change>& changes)
{
    VorlProcessor processor;
    const auto set =
        input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (processor.setBusesLayout (layout));
    DirectPlayHead playHead;
    playHead.bpm = hostBpm;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    auto setParameter = [&] (const Change& c)
    {
        // `p` is used unchecked, so the ids in a test's list must exist in the parameter tree.
        auto* p = processor.parameters.getParameter (c.id);
        p->setValueNotifyingHost (p->convertTo0to1 (c.value));
    };
    for (const auto& c : initial)
        setParameter (c);

    DirectResult result;
    // processBlock works in place, so the input is copied first and stays intact for the caller's
    // comparison.
    result.audio.makeCopyOf (input);
    // Marks the changes already applied, so that each is set once although the list is scanned
    // again for each piece.
    std::vector<bool> done (changes.size(), false);
    juce::MidiBuffer midi;
    // As a host with sample-accurate automation: a block is split where a
    // change lands, at the first frame at or after its time.
    auto frameOf = [&] (const Change& c) { return (int) std::ceil (c.seconds * sampleRate); };
    // The outer loop keeps the block grid fixed: a split inside one block does not move the start
    // of the next.
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int end = std::min (start + blockSize, input.getNumSamples());
        // Processes one block in pieces. With blocks of 333 at 44100 Hz, a change at 1.0 s is
        // frame 44100, inside the block from 43956 to 44289, which becomes pieces of 144 and 189
        // frames with the change set between them.
        for (int from = start; from < end;)
        {
            int to = end;
            for (size_t i = 0; i < changes.size(); ++i)
            {
                // Due changes are applied in list order and pending ones can only shorten the
                // piece. A pending change lies after `from`, so `to` does too: no piece is empty
                // and the loop advances.
                if (!done[i] && frameOf (changes[i]) <= from)
                {
                    setParameter (changes[i]);
                    done[i] = true;
                }
                else if (!done[i])
                    to = std::min (to, frameOf (changes[i]));
            }
            // Refers to the samples of result.audio from `from` onwards without copying them, so
            // the processed piece lands where it belongs.
            juce::AudioBuffer<float> view (result.audio.getArrayOfWritePointers(), input.getNumChannels(),
                                           from, to - from);
            processor.processBlock (view, midi);
            result.looped = result.looped || processor.engineForDisplay().isLooping;
            from = to;
        }
    }
    return result;
}
} // namespace

TEST (RenderCommand, ErrorsExitWithCode2AndLeaveNoFiles)
{
    TempFolder folder;
    vorl::test::writeWav (folder.file ("in.wav"), vorl::test::burstSignal (2, 4800, 600), 48000.0);
    vorl::test::writeWav (folder.file ("three.wav"), vorl::test::burstSignal (3, 4800, 600), 48000.0);
    folder.file ("junk.wav").replaceWithText ("this is not a sound file");
    vorl::test::writeWav (folder.file ("rate768k.wav"), vorl::test::burstSignal (2, 4800, 600), 768000.0);
    vorl::test::writeWav (folder.file ("rate4k.wav"), vorl::test::burstSignal (1, 400, 100), 4000.0);
    // Taken after the inputs are written and before the first run, so an additional name later on
    // comes from a render. The input's bytes are kept as well, for the case that names in.wav as
    // its own output.
    const auto before = folder.names();
    const auto inputBytes = bytesOf (folder.file ("in.wav"));

    struct Case
    {
        const char* args;
        const char* message;
    };
    // Each message is a fragment looked for in the output, and the rest of the wording is free.
    // start=4 is refused with the list of choices because a menu takes its text, not an index. The
    // two odd sample rates lie on either side of the supported range.
    const Case cases[] = {
        {"--in in.wav --out out.wav --bogus", "unknown option '--bogus'"},
        {"--in in.wav", "missing --out"},
        {"--in in.wav --out out.wav --set nonsense=1", "unknown parameter 'nonsense'"},
        {"--in in.wav --out out.wav --set decay=abc", "bad value 'abc' for decay"},
        {"--in in.wav --out out.wav --set start=1/3", "bad value '1/3' for start"},
        {"--in in.wav --out out.wav --set start=4", "bad value '4' for start (expected one of: 1 bar, 1/2"},
        {"--in in.wav --out out.wav --at 1:mix=50", "bad value '50' for mix (outside 0 .. 1"},
        {"--in in.wav --out out.wav --at soon:capture=1", "bad time 'soon'"},
        {"--in in.wav --out out.wav --at 1:nonsense=1", "unknown parameter 'nonsense'"},
        {"--in in.wav --out out.wav --block 0", "bad block size '0'"},
        {"--in in.wav --out out.wav --host-bpm fast", "bad tempo 'fast'"},
        {"--in missing.wav --out out.wav", "no such file"},
        {"--in junk.wav --out out.wav", "not a sound file it can read"},
        {"--in three.wav --out out.wav", "has 3 channels"},
        {"--in rate768k.wav --out out.wav",
         "has a sample rate of 768000 Hz; the processor runs at 8000 to 384000 Hz"},
        {"--in rate4k.wav --out out.wav",
         "has a sample rate of 4000 Hz; the processor runs at 8000 to 384000 Hz"},
        {"--in in.wav --out in.wav", "refusing to overwrite the input file"},
        {"--in in.wav --out nofolder/out.wav", "does not exist"},
        {"--in in.wav --out /proc/vorl-out.wav",
         "cannot write '/proc/vorl-out.wav'"}, // not the temporary name
        {"--in in.wav --out out.wav --plot out.wav", "name the same file"},
        {"--out out.wav --plot nofolder/plot.png", "does not exist"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        // Arguments are split at spaces, so none of those in the table may contain one.
        const auto run = runRender (inFolder (folder, juce::StringArray::fromTokens (c.args, " ", "")));
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (folder.names(), before); // no output, no temporary left behind
        EXPECT_EQ (bytesOf (folder.file ("in.wav")), inputBytes);
    }
}

TEST (RenderCommand, RendersAtTheLowestAndHighestSupportedRates)
{
    for (double rate : {8000.0, 384000.0})
    {
        SCOPED_TRACE (rate);
        TempFolder folder;
        // A tenth of a second is 800 frames at the lowest rate and 38400 at the highest. The
        // output must keep both the rate and the exact count, which rules out resampling and
        // padding.
        vorl::test::writeWav (folder.file ("in.wav"), vorl::test::burstSignal (1, (int) (rate / 10), 100),
                              rate);
        const auto run = runRender (inFolder (folder, {"--in", "in.wav", "--out", "out.wav"}));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto rendered = vorl::test::readWav (folder.file ("out.wav"));
        EXPECT_DOUBLE_EQ (rendered.sampleRate, rate);
        EXPECT_EQ (rendered.audio.getNumSamples(), (int) (rate / 10));
    }
}

TEST (RenderCommand, FailedRenderKeepsAnExistingOutputFile)
{
    TempFolder folder;
    folder.file ("out.wav").replaceWithText ("an earlier render");
    // Without --in the tool renders its built-in demo, so the bad decay value is the one thing
    // wrong with this command.
    const auto run = runRender (inFolder (folder, {"--out", "out.wav", "--set", "decay=abc"}));
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_EQ (folder.file ("out.wav").loadFileAsString(), "an earlier render");
    // Compares the complete listing, so a leftover temporary file would fail the test as well.
    EXPECT_EQ (folder.names(), juce::StringArray{"out.wav"});
}

// Stopped with Ctrl-C or by a service manager, a render removes its
// temporary file, leaves the target as it was and says so in its exit code.
TEST (RenderCommand, SignalStopsTheRenderAndLeavesNoTrace)
{
    struct Case
    {
        int signal;
        int exitCode;
        const char* message;
    };
    // The exit codes follow the shell's convention of 128 plus the signal number: 2 for SIGINT
    // gives 130, 15 for SIGTERM gives 143.
    const Case cases[] = {
        {SIGINT, 130, "stopped by SIGINT"},
        {SIGTERM, 143, "stopped by SIGTERM"},
    };

    // Thirty seconds in blocks of one frame: long enough to be stopped half-way.
    TempFolder logs;
    // That makes 1,440,000 calls of one frame each. The input and the log live in a folder of
    // their own, so each case's output folder holds nothing but the target and what the render
    // puts beside it.
    vorl::test::writeWav (logs.file ("long.wav"), vorl::test::burstSignal (1, 30 * 48000, 4800), 48000.0, 16);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        TempFolder folder;
        folder.file ("out.wav").replaceWithText ("an earlier render");

        const auto log = logs.file ("log.txt");
        // runRender would block until the render ends and gives no process id, while this test has
        // to send a signal in the middle.
        const auto pid = startRender ({"--in", logs.file ("long.wav").getFullPathName(), "--out",
                                       folder.file ("out.wav").getFullPathName(), "--block", "1"},
                                      log);
        ASSERT_GT (pid, 0);

        // Signal once the render is writing blocks into its temporary file.
        bool writing = false;
        // Polls each millisecond for up to about 30 s. A size above 65536 bytes is far more than a
        // WAV header, so audio must have reached the disk by then.
        for (int waited = 0; waited < 30000 && !writing; waited += 1)
        {
            for (const auto& f : folder.folder.findChildFiles (juce::File::findFiles, false, "*_temp*"))
                writing = writing || f.getSize() > 65536;
            if (!writing)
                juce::Thread::sleep (1);
        }
        // A plain expectation, because returning from the test here would leave the child running.
        // The signal and the wait below still have to happen.
        EXPECT_TRUE (writing);
        ASSERT_EQ (kill (pid, c.signal), 0);

        const auto status = waitForExit (pid, 30000);
        ASSERT_TRUE (status.has_value()) << "still running";
        EXPECT_EQ (folder.names(), juce::StringArray{"out.wav"});
        EXPECT_EQ (folder.file ("out.wav").loadFileAsString(), "an earlier render");
        // The renderer must catch the signal and exit by itself. Had the default action ended it,
        // the wait status would hold a signal and no exit code.
        ASSERT_TRUE (WIFEXITED (*status)) << "ended by signal " << WTERMSIG (*status);
        EXPECT_EQ (WEXITSTATUS (*status), c.exitCode);
        EXPECT_TRUE (log.loadFileAsString().contains (c.message)) << log.loadFileAsString();
    }
}

TEST (RenderCommand, HelpListsTheOptions)
{
    const auto run = runRender ({"--help"});
    EXPECT_EQ (run.exitCode, 0);
    // Looks for the names alone, so the help text can be reworded freely. A new option is covered
    // once it is added to this list.
    for (auto option :
         {"--in", "--out", "--block", "--host-bpm", "--preset", "--list-presets", "--list-params", "--set",
          "--note-on", "--note-off", "--at", "--plot", "--snapshot", "--scale"})
        EXPECT_TRUE (run.output.contains (option)) << option;
}

TEST (RenderCommand, ListsTheParametersWithoutAnOutput)
{
    const auto run = runRender ({"--list-params"});
    EXPECT_EQ (run.exitCode, 0);
    // Compares the whole output with the text function, so a stray line on stdout or stderr would
    // fail too.
    EXPECT_EQ (run.output, vorl::render::parameterListText());
}

// Capture needs a change from off to on; on from the first block and never
// turned off and on again, nothing is captured, and the user is told.
TEST (RenderCommand, WarnsWhenCaptureCanNeverFire)
{
    struct Case
    {
        const char* args;
        bool warns;
    };
    // The third case lists its changes out of time order. Taken as written, capture would end
    // switched off with no rise after it; taken by time it goes off at 0.5 s and on again at 1.2
    // s, which captures. The fourth goes off and stays off, so it still warns.
    const Case cases[] = {
        {"--set capture=1", true},
        {"--set capture=on --at 0.5:capture=1", true},
        {"--set capture=1 --at 1.2:capture=1 --at 0.5:capture=0", false}, // off at 0.5, on at 1.2
        {"--set capture=1 --at 0.5:capture=0", true},
        {"--at 0.5:capture=1", false},
        {"", false}, // the demo's own performance
    };
    TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        auto args = inFolder (folder, {"--out", "out.wav"});
        args.addTokens (c.args, " ", "");
        // Keeps an empty argument from reaching the command line, which matters for the case
        // without options.
        args.removeEmptyStrings();
        const auto run = runRender (args);
        // The warning does not make the render fail: the exit code stays 0 whether or not it is
        // printed.
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output.contains ("warning: capture is on from the first block"), c.warns)
            << run.output;
        // The summary has to agree with the warning: no captures exactly where the warning
        // appears.
        EXPECT_EQ (run.output.contains ("0 captures"), c.warns) << run.output;
    }
}

// A note outside the length-picking ones holds the capture as the capture
// switch does: notes and --at changes at the same times, at frames inside a
// block, render the same file at any block size.
TEST (RenderCommand, MidiNotesCaptureAtTheirFrameAsTheSwitchDoes)
{
    TempFolder folder;
    // At the demo's 48 kHz, 0.3013 s is 14462.4 frames: between two frames, and well inside the
    // 512-frame block that starts at 14336. An event moved to a block boundary would therefore
    // change the audio.
    const juce::StringArray byNotes{"--note-on", "0.3013:48", "--note-off", "0.9:48"};
    const juce::StringArray bySwitch{"--at", "0.3013:capture=1", "--at", "0.9:capture=0"};
    juce::StringArray names;
    // Renders six files, the two ways of capturing at three block sizes. A block size of 1 puts
    // each frame at a block start, 37 does not divide 512, and 512 is the usual large block.
    for (const auto* block : {"1", "37", "512"})
        for (const auto& [name, performance] : {std::pair{"notes", byNotes}, std::pair{"switch", bySwitch}})
        {
            const auto file = juce::String (name) + block + ".wav";
            auto args = inFolder (folder, {"--out", file, "--block", block});
            args.addArray (performance);
            const auto run = runRender (args);
            ASSERT_EQ (run.exitCode, 0) << run.output;
            // The closing bracket rules out the plural, so the summary must report a single
            // capture.
            EXPECT_TRUE (run.output.contains ("1 capture)")) << run.output;
            names.add (file);
        }
    // The reference is the switch rendered in blocks of one frame, where a change has no position
    // inside a block to get wrong. Matching it shows both that notes equal the switch and that the
    // block size has no influence.
    for (const auto& name : names)
        EXPECT_EQ (bytesOf (folder.file (name)), bytesOf (folder.file ("switch1.wav"))) << name;
}

// '-' is standard input for --in and standard output for --out: a pipe
// renders what the files do, and no file named '-' appears.
TEST (RenderCommand, DashReadsStandardInputAndWritesStandardOutput)
{
    TempFolder folder;
    vorl::test::writeWav (folder.file ("in.wav"), vorl::test::burstSignal (2, 9600, 700), 48000.0);
    const auto byFiles =
        runRender (inFolder (folder, {"--in", "in.wav", "--out", "files.wav", "--at", "0.05:capture=1"}));
    ASSERT_EQ (byFiles.exitCode, 0) << byFiles.output;

    // Changes into the folder first, so that the redirections resolve there and a file named '-'
    // would turn up where the last check looks. The single quotes keep spaces in the paths from
    // splitting them.
    const auto command = juce::String ("cd '") + folder.file ("").getFullPathName() + "' && '" +
                         VORL_RENDER_BINARY + "' --in - --out - --at 0.05:capture=1 < in.wav > piped.wav";
    const auto piped = runRender ({}, 60000, {"/bin/sh", "-c", command});
    ASSERT_EQ (piped.exitCode, 0) << piped.output;
    EXPECT_TRUE (piped.output.contains ("1 capture)")) << piped.output; // the summary, on stderr
    // Equal bytes cover the WAV header too, so the lengths it states must be right when writing to
    // standard output, not just the samples.
    EXPECT_EQ (bytesOf (folder.file ("piped.wav")), bytesOf (folder.file ("files.wav")));
    EXPECT_FALSE (folder.file ("-").exists());
}

TEST (RenderCommand, ListsThePresetsOneALine)
{
    const auto run = runRender ({"--list-presets"});
    EXPECT_EQ (run.exitCode, 0);
    juce::StringArray names;
    for (const auto& preset : vorl::params::factoryPresets)
        names.add (preset.name);
    // The order counts as well as the names. trimEnd drops the final line break, which must not
    // count as another, empty preset.
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()), names);
}

// A preset renders exactly as its values set one by one (after the demo's
// own settings), and a --set after it wins.
TEST (RenderCommand, APresetRendersAsItsValuesSetOneByOne)
{
    using namespace vorl::params;
    TempFolder folder;
    const auto& preset = factoryPresets[presetIndexOf ("Dub Echo")];
    juce::StringArray byValues{"--out", "values.wav"};
    // Spells the preset out as --set options, leaving out the parameters it does not set; those
    // keep the demo's own values in both renders.
    for (std::size_t i = 0; i < count; ++i)
        if (presetSets (i))
        {
            // Menus take their text, never their index.
            const auto value = presetValue (preset, i);
            // A menu's preset value is an index into its choices and has to be turned into the
            // text the command line accepts. Other values are written as numbers.
            const auto text = table[i].kind == Kind::menu
                                  ? juce::String (table[i].choices[(std::size_t) value])
                                  : juce::String (value);
            byValues.addArray ({"--set", juce::String (table[i].id) + "=" + text});
        }
    // Comes after the preset's values here and after --preset below. If the preset overrode it
    // there, that render would keep the preset's own delay and could differ from this one.
    byValues.addArray ({"--set", "delay=0.2"});
    const auto values = runRender (inFolder (folder, byValues));
    const auto named =
        runRender (inFolder (folder, {"--out", "preset.wav", "--preset", preset.name, "--set", "delay=0.2"}));
    // The same render without the preset. It must differ, or equal files would say nothing about
    // whether the preset's values reach the sound.
    const auto plain = runRender (inFolder (folder, {"--out", "plain.wav", "--set", "delay=0.2"}));
    ASSERT_EQ (values.exitCode, 0) << values.output;
    ASSERT_EQ (named.exitCode, 0) << named.output;
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    EXPECT_EQ (bytesOf (folder.file ("preset.wav")), bytesOf (folder.file ("values.wav")));
    EXPECT_NE (bytesOf (folder.file ("preset.wav")), bytesOf (folder.file ("plain.wav")));
}

TEST (RenderCommand, SameArgumentsGiveByteIdenticalOutput)
{
    TempFolder folder;
    // Chorus, room and delay are turned up because they carry state from block to block, where an
    // unset variable or a seed taken from the clock would show as a difference between two runs.
    const auto first =
        runRender (inFolder (folder, {"--out", "a.wav", "--block", "300", "--set", "chorus=0.6", "--set",
                                      "room=0.4", "--set", "delay=0.5"}));
    const auto second =
        runRender (inFolder (folder, {"--out", "b.wav", "--block", "300", "--set", "chorus=0.6", "--set",
                                      "room=0.4", "--set", "delay=0.5"}));
    ASSERT_EQ (first.exitCode, 0) << first.output;
    ASSERT_EQ (second.exitCode, 0) << second.output;
    const auto a = bytesOf (folder.file ("a.wav"));
    // Rules out two empty or missing files, which would also compare equal.
    EXPECT_GT (a.getSize(), 1000u);
    EXPECT_EQ (a, bytesOf (folder.file ("b.wav")));
}

// The tool's output must be exactly what the processor makes when a host
// drives it with the same settings, for mono and stereo files.
TEST (RenderCommand, OutputEqualsDrivingTheProcessorDirectly)
{
    struct Case
    {
        int channels;
        double sampleRate;
        int blockSize;
        std::optional<double> hostBpm;
    };
    // Covers mono and stereo, with and without a host tempo. 333 does not divide the file's
    // length, so that run also ends in a short block.
    const Case cases[] = {
        {2, 48000.0, 512, std::nullopt},
        {1, 48000.0, 512, std::nullopt},
        {2, 44100.0, 333, 150.0},
        {1, 44100.0, 64, 95.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, block " + juce::String (c.blockSize));
        TempFolder folder;
        const auto input =
            vorl::test::burstSignal (c.channels, (int) (2.5 * c.sampleRate), (int) (0.11 * c.sampleRate));
        vorl::test::writeWav (folder.file ("in.wav"), input, c.sampleRate);

        // These options and the lists given to processDirectly below describe the same performance
        // and must be changed together. Here start takes its text, 1/8; there it is index 3 of the
        // menu, and manualMode=off is 0.
        juce::StringArray args{
            "--in",  "in.wav",         "--out", "out.wav",      "--block", juce::String (c.blockSize),
            "--set", "manualMode=off", "--set", "start=1/8",    "--set",   "crush=0.3",
            "--at",  "0.6:capture=1",  "--at",  "1.0:decay=40", "--at",    "1.7:capture=0"};
        if (c.hostBpm)
            args.addArray ({"--host-bpm", juce::String (*c.hostBpm)});
        const auto run = runRender (inFolder (folder, args));
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto rendered = vorl::test::readWav (folder.file ("out.wav"));
        EXPECT_DOUBLE_EQ (rendered.sampleRate, c.sampleRate);
        // 32-bit float output is what allows an exact comparison below, since no rounding to
        // integers comes between the processor and the file.
        EXPECT_EQ (rendered.bitsPerSample, 32u);
        EXPECT_TRUE (rendered.floatingPoint);
        ASSERT_EQ (rendered.audio.getNumChannels(), c.channels);
        ASSERT_EQ (rendered.audio.getNumSamples(), input.getNumSamples());

        const auto direct =
            processDirectly (input, c.sampleRate, c.blockSize, c.hostBpm,
                             {{0.0, "manualMode", 0.0f}, {0.0, "start", 3.0f}, {0.0, "crush", 0.3f}},
                             {{0.6, "capture", 1.0f}, {1.0, "decay", 40.0f}, {1.7, "capture", 0.0f}});
        EXPECT_TRUE (direct.looped); // the schedule really captured

        float largestDifference = 0.0f, changedByLoop = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                largestDifference = std::max (largestDifference, std::abs (rendered.audio.getSample (ch, i) -
                                                                           direct.audio.getSample (ch, i)));
                changedByLoop = std::max (
                    changedByLoop, std::abs (rendered.audio.getSample (ch, i) - input.getSample (ch, i)));
            }
        // The two outputs must agree to the last bit, with no tolerance. The second check shows
        // that the processing audibly altered the input, so the match is not between two plain
        // copies of it.
        EXPECT_EQ (largestDifference, 0.0f);
        EXPECT_GT (changedByLoop, 0.01f);
    }
}

TEST (RenderCommand, ReadsWavAiffAndFlac)
{
    struct Case
    {
        const char* name;
        int channels, bits;
    };
    // The bit depth is part of the case because the rounding it causes becomes part of the input.
    // FLAC is tried in both depths and both layouts.
    const Case cases[] = {{"in.wav", 2, 16}, {"in.aiff", 1, 24}, {"in.flac", 2, 24}, {"in.flac", 1, 16}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (c.channels) + " channels");
        TempFolder folder;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto file = folder.file (c.name);
        {
            // The inner scope ends the writer before the file is read back: its destructor
            // completes the header and closes the stream.
            auto* format = formats.findFormatForFileExtension (file.getFileExtension());
            ASSERT_NE (format, nullptr);
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), 44100.0, (unsigned int) c.channels, c.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            // A writer that was created owns the stream, so the pointer gives it up here. This
            // must follow the null check, since after a failed creation the stream is still ours
            // to delete.
            stream.release();
            const auto signal = vorl::test::burstSignal (c.channels, 44100, 5000);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()));
        }

        // What the file holds after quantisation is the input both ways.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> decoded ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true);

        const auto run = runRender (
            inFolder (folder, {"--in", file.getFullPathName(), "--out", "out.wav", "--at", "0.3:capture=1"}));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto rendered = vorl::test::readWav (folder.file ("out.wav"));
        ASSERT_EQ (rendered.audio.getNumChannels(), c.channels);
        ASSERT_EQ (rendered.audio.getNumSamples(), decoded.getNumSamples());
        EXPECT_DOUBLE_EQ (rendered.sampleRate, 44100.0);

        // The tool ran without --block or --host-bpm, so the 512 frames and the missing tempo have
        // to match its defaults.
        const auto direct =
            processDirectly (decoded, 44100.0, 512, std::nullopt, {}, {{0.3, "capture", 1.0f}});
        EXPECT_TRUE (direct.looped);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < decoded.getNumSamples(); ++i)
                ASSERT_EQ (rendered.audio.getSample (ch, i), direct.audio.getSample (ch, i))
                    << ch << ":" << i;
    }
}

// A header can claim more audio than the file holds: the file was cut short,
// or the header is damaged. Only the frames that are there are rendered, with
// one warning giving both counts, rather than silence for as long as the
// header says (a 384 KB file claiming 2 GB wrote 4.3 GB).
TEST (RenderCommand, RendersOnlyTheFramesTheFileHolds)
{
    // The two ways a header comes to promise too much: its size field is overwritten, or the end
    // of the file is removed while the header stays as written.
    enum class Damage
    {
        claimTwoGigabytes,
        cutInHalf
    };
    struct Case
    {
        const char* name;
        int channels, bits;
        Damage damage;
    };
    const Case cases[] = {
        {"claims.wav", 2, 16, Damage::claimTwoGigabytes},
        {"cut.wav", 1, 24, Damage::cutInHalf},
        {"cut.aiff", 2, 16, Damage::cutInHalf},
        {"cut.flac", 2, 16, Damage::cutInHalf},
    };
    const int frames = 98000; // 384 KB of 16-bit stereo

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const auto file = folder.file (c.name);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                formats.findFormatForFileExtension (file.getFileExtension())
                    ->createWriterFor (stream.get(), 48000.0, (unsigned int) c.channels, c.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            const auto signal = vorl::test::burstSignal (c.channels, frames, 4100);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (signal, 0, frames));
        }
        // Decoded before the damage is done. Its first `held` frames are what the render should
        // have had as input.
        juce::AudioBuffer<float> intact (c.channels, frames);
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            ASSERT_NE (reader, nullptr);
            ASSERT_EQ (reader->lengthInSamples, frames);
            reader->read (&intact, 0, frames, 0, true, true);
        }

        auto bytes = bytesOf (file);
        // What the header says and what the file really contains, in frames. These start values
        // fit a file cut in half, 98000 and 49000, and the branches below change them where the
        // damage differs.
        juce::int64 claimed = frames, held = frames / 2;
        if (file.hasFileExtension ("flac"))
        {
            // The total frame count stands at the start of a FLAC file, so it survives the cut and
            // `claimed` stays at 98000.
            bytes.setSize (bytes.getSize() / 2); // compressed: how many frames remain is checked below
        }
        else
        {
            // The frames start after the data chunk's header, or in AIFF after
            // the sound chunk's header, offset and block size.
            const std::string header (static_cast<const char*> (bytes.getData()), 512);
            const int bytesPerFrame = c.channels * c.bits / 8;
            // SSND is followed by its size, an offset and a block size, 4 bytes each, so the
            // frames start 16 bytes after the name begins. In WAV only the size follows, which
            // makes 8.
            const auto dataStart =
                (int) (file.hasFileExtension ("aiff") ? header.find ("SSND") + 16 : header.find ("data") + 8);
            // Also catches a name that was not found: npos plus 16 wraps round to 15, and plus 8
            // to 7.
            ASSERT_GT (dataStart, 16);
            if (c.damage == Damage::claimTwoGigabytes)
            {
                // Overwrites the 4-byte size just in front of the frames. At 4 bytes per frame it
                // claims 536,870,908 frames, about three hours at 48 kHz, while all 98000 real
                // ones are still there.
                const juce::uint8 size[] = {0xf0, 0xff, 0xff, 0x7f}; // 0x7ffffff0, little-endian
                bytes.copyFrom (size, dataStart - 4, 4);
                claimed = 0x7ffffff0 / bytesPerFrame;
                held = frames;
            }
            else
            {
                // For the 24-bit mono file this keeps 147000 bytes of audio and one more. The
                // stray byte must not be counted or rendered as a frame.
                bytes.setSize (
                    (size_t) (dataStart + held * bytesPerFrame + 1)); // and a byte of the next frame
            }
        }
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // The limit is a third of the usual one, so a render that kept going for as long as the
        // header claims has less time to pass unnoticed.
        const auto run = runRender (
            inFolder (folder, {"--in", file.getFullPathName(), "--out", "out.wav", "--at", "0.5:capture=1"}),
            20000);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto rendered = vorl::test::readWav (folder.file ("out.wav"));
        if (file.hasFileExtension ("flac"))
        {
            // Whole FLAC frames are decoded; the cut one is not.
            held = rendered.audio.getNumSamples();
            // Half the bytes need not hold half the frames, because quiet stretches compress
            // better than bursts, hence the wide range of 24500 to 73500. The lower end still lies
            // beyond the capture at 0.5 s, frame 24000.
            EXPECT_GT (held, frames / 4);
            EXPECT_LT (held, frames * 3 / 4);
        }
        ASSERT_EQ (rendered.audio.getNumSamples(), held);

        EXPECT_TRUE (run.output.contains ("claims " + juce::String (claimed) + " frames but the file holds " +
                                          juce::String (held)))
            << run.output;
        // The first and the last occurrence are the same, so the word appears once and the message
        // checked above is not repeated.
        EXPECT_EQ (run.output.indexOf ("warning"), run.output.lastIndexOf ("warning")) << run.output;

        // What was rendered is the audio that is there, processed, with no
        // silence standing in for missing frames.
        juce::AudioBuffer<float> present (c.channels, (int) held);
        for (int ch = 0; ch < c.channels; ++ch)
            present.copyFrom (ch, 0, intact, ch, 0, (int) held);
        const auto direct =
            processDirectly (present, 48000.0, 512, std::nullopt, {}, {{0.5, "capture", 1.0f}});
        EXPECT_TRUE (direct.looped);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < (int) held; ++i)
                ASSERT_EQ (rendered.audio.getSample (ch, i), direct.audio.getSample (ch, i))
                    << ch << ":" << i;
    }
}

TEST (RenderCommand, EmptyInputGivesAnEmptyOutput)
{
    TempFolder folder;
    vorl::test::writeWav (folder.file ("in.wav"), juce::AudioBuffer<float> (1, 0), 48000.0);
    // No frames is a valid input, not an error. The plot is asked for as well, since drawing has
    // to cope with a length of zero.
    const auto run =
        runRender (inFolder (folder, {"--in", "in.wav", "--out", "out.wav", "--plot", "plot.png"}));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("0 blocks")) << run.output;
    const auto rendered = vorl::test::readWav (folder.file ("out.wav"));
    // readWav returns a buffer without channels when it cannot open a file, so one channel shows
    // that a valid, if empty, WAV was written.
    EXPECT_EQ (rendered.audio.getNumChannels(), 1);
    EXPECT_EQ (rendered.audio.getNumSamples(), 0);
    EXPECT_TRUE (folder.file ("plot.png").existsAsFile());
}

TEST (RenderCommand, DemoWritesAudioPlotAndEditorPicture)
{
    TempFolder folder;
    const auto run = runRender (inFolder (
        folder, {"--out", "demo.wav", "--plot", "plot.png", "--snapshot", "editor.png", "--scale", "0.5"}));
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Five bars at 120 BPM and 48 kHz, in blocks of 512.
    const int frames = 5 * 4 * 24000;
    const int blocks = (frames + 511) / 512;
    EXPECT_TRUE (run.output.contains (juce::String (blocks) + " blocks, 10.000 s of audio")) << run.output;
    EXPECT_TRUE (run.output.contains ("1 capture")) << run.output;

    const auto demo = vorl::test::readWav (folder.file ("demo.wav"));
    EXPECT_DOUBLE_EQ (demo.sampleRate, 48000.0);
    EXPECT_TRUE (demo.floatingPoint);
    EXPECT_EQ (demo.audio.getNumChannels(), 2);
    EXPECT_EQ (demo.audio.getNumSamples(), frames);

    const auto plot = juce::ImageFileFormat::loadFrom (folder.file ("plot.png"));
    EXPECT_EQ (plot.getWidth(), 1600);
    EXPECT_EQ (plot.getHeight(), 900);

    // The editor's base size is 760 x 700.
    const auto picture = juce::ImageFileFormat::loadFrom (folder.file ("editor.png"));
    // --scale 0.5 halves both sides of the editor, and the picture must have exactly that size.
    EXPECT_EQ (picture.getWidth(), 380);
    EXPECT_EQ (picture.getHeight(), 350);

    // names() sorts its result, so the expected list has to be in alphabetical order. It is
    // complete: the three files asked for and no temporary one.
    EXPECT_EQ (folder.names(), (juce::StringArray{"demo.wav", "editor.png", "plot.png"}));
}
