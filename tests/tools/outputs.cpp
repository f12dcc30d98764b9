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
