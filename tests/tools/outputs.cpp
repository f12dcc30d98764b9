// What vorl-render leaves at its targets when an output would land on the
// input or on another output, when the target is a link or a device, when
// the disk fills up, and when a picture would have no pixels.

#include "RenderChild.h"
#include "ToolTestSupport.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using vorl::test::TempFolder;

namespace
{
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return {static_cast<const char*> (block.getData()), block.getSize()};
}

// Every file in the folder, links included, with its bytes (a link with
// where it points).
std::map<juce::String, std::string> snapshotOf (const TempFolder& folder)
{
    std::map<juce::String, std::string> files;
    for (const auto& f : folder.folder.findChildFiles (juce::File::findFilesAndDirectories, true))
    {
        const auto key = f.getRelativePathFrom (folder.folder);
        if (f.isSymbolicLink())
            files[key] = "link to " + f.getLinkedTarget().getFullPathName().toStdString();
        else if (f.existsAsFile())
            files[key] = bytesOf (f);
        else
            files[key] = "folder";
    }
    return files;
}

// A short stereo input: its render takes a few kilobytes.
void writeShortInput (const juce::File& file, int frames = 480)
{
    vorl::test::writeWav (file, vorl::test::burstSignal (2, frames, 200), 48000.0, 16);
}

// Names become files in the folder; options, absolute paths and numbers stay.
juce::StringArray inFolder (const TempFolder& folder, const juce::StringArray& args)
{
    juce::StringArray result;
    for (const auto& a : args)
        result.add (a.startsWith ("-") || a.startsWith ("/") || a.containsOnly ("0123456789.")
                        ? a
                        : folder.file (a).getFullPathName());
    return result;
}

void link (const TempFolder& folder, const char* name, const char* target)
{
    ASSERT_EQ (symlink (target, folder.file (name).getFullPathName().toRawUTF8()), 0);
}
} // namespace

// The input or an output reached again through the same name, a symbolic
// link, a hard link or a linked folder, existing or not yet: refused with
// exit 2 before anything is written, every file as it was.
TEST (RenderOutputs, RefusesAnOutputThatIsTheInputOrAnotherOutput)
{
    struct Case
    {
        const char* what;
        std::function<void (const TempFolder&)> setUp;
        juce::StringArray args;
    };
    const Case cases[] = {
        {"plot is the input", {}, {"--in", "in.wav", "--out", "out.wav", "--plot", "in.wav"}},
        {"snapshot is the input", {}, {"--in", "in.wav", "--out", "out.wav", "--snapshot", "in.wav"}},
        {"plot is a link to the input",
         [] (const TempFolder& f) { link (f, "link.png", "in.wav"); },
         {"--in", "in.wav", "--out", "out.wav", "--plot", "link.png"}},
        {"out is a hard link to the input",
         [] (const TempFolder& f)
         {
             ASSERT_EQ (::link (f.file ("in.wav").getFullPathName().toRawUTF8(),
                                f.file ("hard.wav").getFullPathName().toRawUTF8()),
                        0);
         },
         {"--in", "in.wav", "--out", "hard.wav"}},
        {"snapshot is a hard link to the input",
         [] (const TempFolder& f)
         {
             ASSERT_EQ (::link (f.file ("in.wav").getFullPathName().toRawUTF8(),
                                f.file ("hard.png").getFullPathName().toRawUTF8()),
                        0);
         },
         {"--in", "in.wav", "--out", "out.wav", "--snapshot", "hard.png"}},
        {"plot is the output", {}, {"--in", "in.wav", "--out", "out.wav", "--plot", "out.wav"}},
        {"snapshot links to the plot, neither there yet",
         [] (const TempFolder& f) { link (f, "later.png", "plot.png"); },
         {"--in", "in.wav", "--out", "out.wav", "--plot", "plot.png", "--snapshot", "later.png"}},
        {"out through a linked folder is the plot, not there yet",
         [] (const TempFolder& f)
         {
             f.file ("sub").createDirectory();
             link (f, "alias", "sub");
         },
         {"--in", "in.wav", "--out", "sub/x.wav", "--plot", "alias/x.wav"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder folder, logs;
        writeShortInput (folder.file ("in.wav"));
        if (c.setUp)
            c.setUp (folder);
        const auto before = snapshotOf (folder);

        const auto run = vorl::test::runRenderChild (inFolder (folder, c.args), logs.file ("log"), 20000);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.contains ("same file") || run.output.contains ("input file")) << run.output;
        EXPECT_TRUE (snapshotOf (folder) == before) << folder.names().joinIntoString (" ");
    }
}

// A link as the target is written through: the link stays, the file it
// names gets the render.
TEST (RenderOutputs, WritesThroughALinkAndKeepsIt)
{
    TempFolder folder, logs;
    writeShortInput (folder.file ("in.wav"));
    link (folder, "out.wav", "real.wav");
    link (folder, "plot.png", "real.png"); // dangling until the render

    const auto run = vorl::test::runRenderChild (
        inFolder (folder, {"--in", "in.wav", "--out", "out.wav", "--plot", "plot.png"}), logs.file ("log"),
        20000);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (folder.file ("out.wav").isSymbolicLink());
    EXPECT_TRUE (folder.file ("plot.png").isSymbolicLink());
    EXPECT_EQ (vorl::test::readWav (folder.file ("real.wav")).audio.getNumSamples(), 480);
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (folder.file ("real.png")).getWidth(), 1600);
}

// A character device is written in place (rendering to /dev/null times a
// render), and stays a device; a FIFO is refused, since it cannot take the
// WAV header's sizes back and would block until a reader came. The device is
// a private node of /dev/null's kind, so that a renderer that replaced it
// would not take the machine's /dev/null with it.
TEST (RenderOutputs, DevicesAreWrittenInPlaceAndFifosRefused)
{
    struct Case
    {
        const char* what;
        juce::StringArray outputs;
        int exitCode;
    };
    const Case cases[] = {
        {"render to a null device", {"--out", "null"}, 0},
        {"plot to a null device", {"--out", "out.wav", "--plot", "null"}, 0},
        {"snapshot to a null device", {"--out", "out.wav", "--snapshot", "null"}, 0},
        {"render to a FIFO", {"--out", "fifo.wav"}, 2},
        {"plot to a FIFO", {"--out", "out.wav", "--plot", "fifo.wav"}, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder folder, logs;
        writeShortInput (folder.file ("in.wav"));
        const auto null = folder.file ("null").getFullPathName();
        if (mknod (null.toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0)
            GTEST_SKIP() << "cannot make a device node here (mknod needs root): " << std::strerror (errno);
        ASSERT_EQ (mkfifo (folder.file ("fifo.wav").getFullPathName().toRawUTF8(), 0644), 0);

        auto args = c.outputs;
        args.insert (0, "in.wav");
        args.insert (0, "--in");
        const auto run = vorl::test::runRenderChild (inFolder (folder, args), logs.file ("log"), 20000);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;

        struct stat info = {};
        ASSERT_EQ (stat (null.toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISCHR (info.st_mode));
        ASSERT_EQ (stat (folder.file ("fifo.wav").getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode));
        // Nothing beside the targets: no temporary file left in the folder.
        auto names = folder.names();
        names.removeString ("out.wav");
        EXPECT_EQ (names, (juce::StringArray{"fifo.wav", "in.wav", "null"}));
    }
}

// A write that fails part way (the disk fills up; here a file size limit)
// fails the render with the old file in place and no temporary file left.
TEST (RenderOutputs, AFullDiskKeepsTheOldFiles)
{
    struct Case
    {
        const char* what;
        int inputFrames;
        rlim_t limitBytes;
        juce::StringArray outputs;
    };
    // The render of 480 stereo frames takes under 4 KB, a plot or an editor
    // picture far more than 16 KB; 48000 frames take 384 KB.
    const Case cases[] = {
        {"render", 48000, 64 * 1024, {"--out", "out.wav"}},
        {"plot", 480, 16 * 1024, {"--out", "out.wav", "--plot", "plot.png"}},
        {"snapshot", 480, 16 * 1024, {"--out", "out.wav", "--snapshot", "editor.png"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder folder, logs;
        writeShortInput (folder.file ("in.wav"), c.inputFrames);
        for (const auto* name : {"out.wav", "plot.png", "editor.png"})
            ASSERT_TRUE (folder.file (name).replaceWithText (juce::String ("the good old ") + name));
        const auto before = snapshotOf (folder);

        auto args = c.outputs;
        args.insert (0, "in.wav");
        args.insert (0, "--in");
        const auto run =
            vorl::test::runRenderChild (inFolder (folder, args), logs.file ("log"), 30000, c.limitBytes);
        EXPECT_FALSE (run.timedOut);
        EXPECT_NE (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("failed")) << run.output;
        // The message names the user's file, never the temporary one beside it.
        EXPECT_TRUE (
            run.output.contains ("'" + folder.file (c.outputs[c.outputs.size() - 1]).getFullPathName() + "'"))
            << run.output;
        EXPECT_FALSE (run.output.contains ("_temp")) << run.output;
        EXPECT_TRUE (snapshotOf (folder) == before) << folder.names().joinIntoString (" ");
    }
}

// A scale that makes a picture with no pixels is an error of the command
// line: exit 2 before the render, nothing written.
TEST (RenderOutputs, RefusesAScaleThatGivesNoPixels)
{
    TempFolder folder, logs;
    writeShortInput (folder.file ("in.wav"));
    const auto run = vorl::test::runRenderChild (
        inFolder (folder, {"--in", "in.wav", "--out", "out.wav", "--snapshot", "x.png", "--scale", "0.0001"}),
        logs.file ("log"), 20000);
    EXPECT_EQ (run.exitCode, 2) << run.output;
    EXPECT_TRUE (run.output.contains ("--scale")) << run.output;
    EXPECT_EQ (folder.names(), (juce::StringArray{"in.wav"}));
}

namespace
{
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

juce::uint32 le32 (const std::string& bytes, size_t at)
{
    juce::uint32 v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= (juce::uint32) (unsigned char) bytes[at + i] << (8 * i);
    return v;
}

juce::uint16 le16 (const std::string& bytes, size_t at)
{
    return (juce::uint16) ((unsigned char) bytes[at] | (unsigned char) bytes[at + 1] << 8);
}
} // namespace

// The extension picks the format, in any case; the samples are the WAV's, to
// 24 bits where the format holds no more.
TEST (RenderOutputs, TheExtensionPicksTheFormat)
{
    struct Case
    {
        const char* name;
        const char* formatName;
        int bits;
    };
    const Case cases[] = {
        {"out.wav", "WAV file", 32},   {"OUT.WAV", "WAV file", 32},  {"out.flac", "FLAC file", 24},
        {"out.aiff", "AIFF file", 24}, {"out.aif", "AIFF file", 24},
    };
    TempFolder folder, logs;
    writeShortInput (folder.file ("in.wav"), 4800);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto args = inFolder (folder, {"--in", "in.wav", "--out", c.name});
        args.addArray ({"--at", "0.03:capture=1"});
        const auto run = vorl::test::runRenderChild (args, logs.file ("log"), 30000);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto reader = readerFor (folder.file (c.name));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), c.formatName);
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);

        const auto reference = vorl::test::readWav (folder.file ("out.wav"));
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        ASSERT_EQ (audio.getNumSamples(), reference.audio.getNumSamples());
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_NEAR (audio.getSample (ch, i), reference.audio.getSample (ch, i),
                             c.bits == 32 ? 0.0 : 2e-7)
                    << ch << ":" << i;
    }
}

TEST (RenderOutputs, RefusesAnExtensionItCannotWrite)
{
    TempFolder folder, logs;
    writeShortInput (folder.file ("in.wav"));
    for (const auto* name : {"out.mp3", "out.ogg", "out"})
    {
        SCOPED_TRACE (name);
        const auto run = vorl::test::runRenderChild (inFolder (folder, {"--in", "in.wav", "--out", name}),
                                                     logs.file ("log"), 20000);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (
            run.output.contains ("--out: cannot write '" + folder.file (name).getFullPathName() +
                                 "': the extension picks the format, one of .wav, .flac, .aiff or .aif"))
            << run.output;
        EXPECT_EQ (folder.names(), (juce::StringArray{"in.wav"}));
    }
}

// A float WAV carries the 18-byte fmt chunk (cbSize 0) and a fact chunk:
// with the bare 16-byte chunk sox warns "wave header missing extended part
// of fmt chunk" on every file.
TEST (RenderOutputs, FloatWavHeaderIsThePlainOneReadersExpect)
{
    TempFolder folder, logs;
    writeShortInput (folder.file ("in.wav"), 1000);
    const auto run = vorl::test::runRenderChild (inFolder (folder, {"--in", "in.wav", "--out", "out.wav"}),
                                                 logs.file ("log"), 20000);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto bytes = bytesOf (folder.file ("out.wav"));
    ASSERT_EQ (bytes.size(), 58u + 1000u * 2u * 4u);
    EXPECT_EQ (bytes.substr (0, 4), "RIFF");
    EXPECT_EQ (le32 (bytes, 4), bytes.size() - 8);
    EXPECT_EQ (bytes.substr (8, 8), "WAVEfmt ");
    EXPECT_EQ (le32 (bytes, 16), 18u);
    EXPECT_EQ (le16 (bytes, 20), 3);      // IEEE float
    EXPECT_EQ (le16 (bytes, 22), 2);      // channels
    EXPECT_EQ (le32 (bytes, 24), 48000u); // rate
    EXPECT_EQ (le32 (bytes, 28), 48000u * 8u);
    EXPECT_EQ (le16 (bytes, 32), 8);  // block align
    EXPECT_EQ (le16 (bytes, 34), 32); // bits
    EXPECT_EQ (le16 (bytes, 36), 0);  // cbSize
    EXPECT_EQ (bytes.substr (38, 4), "fact");
    EXPECT_EQ (le32 (bytes, 42), 4u);
    EXPECT_EQ (le32 (bytes, 46), 1000u);
    EXPECT_EQ (bytes.substr (50, 4), "data");
    EXPECT_EQ (le32 (bytes, 54), 1000u * 8u);

    // sox itself, where it is installed.
    juce::ChildProcess sox;
    if (juce::File ("/usr/bin/sox").existsAsFile() &&
        sox.start (juce::StringArray{"/usr/bin/sox", "--i", folder.file ("out.wav").getFullPathName()},
                   juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        const auto said = sox.readAllProcessOutput();
        EXPECT_EQ (sox.getExitCode(), 0u) << said;
        EXPECT_FALSE (said.containsIgnoreCase ("warn")) << said;
    }
}
