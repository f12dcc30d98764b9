// Input files built to break a decoder, and unusual ones a decoder may read
// wrong: each is refused with exit 2 or rendered from the right samples,
// always within seconds; and a stop signal ends a read within a second.

#include "RenderChild.h"
#include "ToolTestSupport.h"
#include "plugin/VorlProcessor.h"

#include <cmath>

using vorl::test::TempFolder;

namespace
{
juce::File fixture (const char* name)
{
    return juce::File (VORL_TOOLS_TEST_DATA).getChildFile ("input").getChildFile (name);
}

// What the fixtures hold (see make-input-fixtures.py): 40 frames of a
// half-scale sine, 20 samples a period, truncated to `bits`, on each channel.
juce::AudioBuffer<float> fixtureSignal (int bits, int channels)
{
    juce::AudioBuffer<float> signal (channels, 40);
    const double full = std::ldexp (1.0, bits - 1);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < 40; ++i)
            signal.setSample (
                ch, i,
                (float) (std::trunc (0.5 * std::sin (juce::MathConstants<double>::twoPi * i / 20.0) * full) /
                         full));
    return signal;
}

// The processor run over `input` in blocks of 512 with its defaults, as the
// renderer runs it without options.
juce::AudioBuffer<float> processed (const juce::AudioBuffer<float>& input, double sampleRate)
{
    VorlProcessor processor;
    const auto set =
        input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (processor.setBusesLayout (layout));
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, 512);
    processor.prepareToPlay (sampleRate, 512);
    juce::AudioBuffer<float> audio;
    audio.makeCopyOf (input);
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);
    return audio;
}
} // namespace

TEST (RenderInputs, HostileFilesAreRefusedOrDecodedRight)
{
    struct Case
    {
        const char* file;
        int bits; // 0: refused with exit 2
        int channels;
        const char* fault;
    };
    const Case cases[] = {
        {"zero-bits.aiff", 0, 1, "0 bits per sample: a division by zero"},
        {"float-tag16.wav", 0, 1, "tagged float, holding 16-bit integers: peaks of 1e38"},
        {"list-cut.wav", 16, 1, "a LIST/adtl chunk cut short: an endless loop"},
        {"list-huge.wav", 16, 1, "a LIST chunk of 4 GB after the data: no answer"},
        {"cue-huge.wav", 16, 1, "a 2 GB cue chunk of 268 million points: gigabytes, then bad_alloc"},
        {"pcm20in24.wav", 20, 1, "20 bits in 3 bytes: read as 2-byte frames"},
        {"pcm12in16.wav", 12, 2, "12-bit stereo in 2-byte containers: read as 3-byte frames"},
        // Found by fuzz_input: libsndfile 1.2.0 never returns from opening it.
        {"list-loop.wav", 0, 2, "a LIST sub-chunk of 4 GB: libsndfile loops for ever"},
        // Found by fuzz_input: MPEG garbage that decodes no frame when counted
        // in large reads and some in small ones; nothing past the count.
        {"mpeg-resync.mp3", 16, 2, "an MPEG stream that resyncs differently by read size"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.file) + " (" + c.fault + ")");
        TempFolder folder, logs;
        const auto run = vorl::test::runRenderChild (
            {"--in", fixture (c.file).getFullPathName(), "--out", folder.file ("out.wav").getFullPathName()},
            logs.file ("log"), 5000);
        EXPECT_FALSE (run.timedOut);
        EXPECT_EQ (run.killedBy, 0);
        if (run.timedOut)
            continue;
        if (c.bits == 0)
        {
            EXPECT_EQ (run.exitCode, 2) << run.output;
            EXPECT_TRUE (run.output.contains ("cannot read")) << run.output;
            EXPECT_EQ (folder.names(), juce::StringArray());
            continue;
        }
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto rendered = vorl::test::readWav (folder.file ("out.wav"));
        ASSERT_EQ (rendered.audio.getNumChannels(), c.channels);
        if (juce::String (c.file).endsWith (".mp3"))
        {
            EXPECT_EQ (rendered.audio.getNumSamples(), 0);
            continue;
        }
        EXPECT_EQ (rendered.sampleRate, 8000.0);
        ASSERT_EQ (rendered.audio.getNumSamples(), 40);
        const auto expected = processed (fixtureSignal (c.bits, c.channels), 8000.0);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 40; ++i)
                ASSERT_EQ (rendered.audio.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;
    }
}

// SIGTERM a moment after the renderer can take it, while the file is read:
// the process is gone within a second of it, having rendered or stopped,
// never hung.
TEST (RenderInputs, StopSignalEndsAReadWithinASecond)
{
    TempFolder data;
    {
        // Ten minutes of FLAC: counting and rendering its frames take seconds.
        auto stream = std::make_unique<juce::FileOutputStream> (data.file ("long.flac"));
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (stream.get(), 8000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        const auto bursts = vorl::test::burstSignal (1, 8000 * 60, 4000);
        for (int minute = 0; minute < 10; ++minute)
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (bursts, 0, bursts.getNumSamples()));
    }
    struct Case
    {
        juce::File file;
        bool mustStop; // false: may also finish before the signal
    };
    const Case cases[] = {
        {fixture ("list-cut.wav"), false},
        {fixture ("list-huge.wav"), false},
        // Stuck inside libsndfile, out of reach of any check for a stop.
        {fixture ("list-loop.wav"), true},
        {data.file ("long.flac"), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        TempFolder folder, logs;
        vorl::test::RenderChild child (
            {"--in", c.file.getFullPathName(), "--out", folder.file ("out.wav").getFullPathName()},
            logs.file ("log"));
        ASSERT_TRUE (child.waitUntilCatching (SIGTERM, 20000));
        juce::Thread::sleep (200);
        child.sendSignal (SIGTERM);
        const auto run = child.wait (5000);
        EXPECT_FALSE (run.timedOut) << run.output;
        EXPECT_LT (run.seconds, 1.0);
        if (c.mustStop || run.exitCode != 0)
        {
            EXPECT_EQ (run.exitCode, 128 + SIGTERM) << run.output;
            EXPECT_EQ (folder.names(), juce::StringArray());
        }
    }
}
