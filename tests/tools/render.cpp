// The render loop run in-process: when scheduled changes land, what the play
// head reports, the demo input and performance, and what the plot records.

#include "RenderPictures.h"
#include "Renderer.h"
#include "ToolTestSupport.h"
#include "plugin/VorlProcessor.h"

#include <cstring>
#include <functional>
#include <map>

using namespace vorl::render;

namespace
{
// The render's input: the blocks of `input`, from the frame asked for.
auto readingFrom (const juce::AudioBuffer<float>& input)
{
    return [&input] (juce::AudioBuffer<float>& block, juce::int64 start, int n)
    {
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, (int) start, n);
    };
}

struct BlockRecord
{
    BlockTrace trace;
    std::map<juce::String, float> values; // raw parameter values the block saw
};

// Renders `input` and records, after every block, the trace and the raw
// values of the parameters named in `watch`.
std::vector<BlockRecord> renderRecording (VorlProcessor& processor, const juce::AudioBuffer<float>& input,
                                          double sampleRate, int blockSize, std::optional<double> hostBpm,
                                          const std::vector<Assignment>& initial,
                                          const std::vector<TimedAssignment>& timed,
                                          const juce::StringArray& watch)
{
    RenderPlayHead playHead (hostBpm);
    prepareProcessor (processor, playHead, sampleRate, input.getNumChannels(), blockSize);
    for (const auto& a : initial)
        apply (resolve (processor, a));
    std::vector<Schedule::Entry> entries;
    for (const auto& t : timed)
        entries.push_back ({t.seconds, resolve (processor, t.assignment), std::nullopt});
    Schedule schedule (std::move (entries));

    std::vector<BlockRecord> records;
    RenderJob job{sampleRate, input.getNumChannels(), input.getNumSamples(), blockSize};
    renderBlocks (
        processor, playHead, job, schedule, readingFrom (input), [] (const juce::AudioBuffer<float>&, int) {},
        [&] (const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int, const BlockTrace& trace)
        {
            BlockRecord record{trace, {}};
            for (const auto& id : watch)
                record.values[id] = processor.parameters.getRawParameterValue (id)->load();
            records.push_back (record);
        });
    return records;
}
} // namespace

TEST (RenderLoop, ScheduledChangeSplitsTheBlockAtItsFrame)
{
    struct Case
    {
        double sampleRate;
        int blockSize, frames;
        double seconds;
        int changedBlock; // the block holding the change's frame
    };
    const Case cases[] = {
        {1000.0, 100, 1050, 0.5, 5},                                        // frame 500 starts block 5
        {1000.0, 100, 1050, 0.501, 5},    {44100.0, 1000, 30000, 0.25, 11}, // frame 11025
        {48000.0, 512, 100000, 2.0, 187}, // frame 96000, in the middle of block 187
        {48000.0, 512, 100000, 0.0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.seconds) + " s, block " + juce::String (c.blockSize));
        VorlProcessor processor;
        const auto records =
            renderRecording (processor, vorl::test::burstSignal (2, c.frames, 300), c.sampleRate, c.blockSize,
                             std::nullopt, {}, {{c.seconds, {"decay", "40"}}}, {"decay"});

        ASSERT_EQ ((int) records.size(), (c.frames + c.blockSize - 1) / c.blockSize);
        for (size_t k = 0; k < records.size(); ++k)
            EXPECT_FLOAT_EQ (records[k].values.at ("decay"), (int) k >= c.changedBlock ? 40.0f : 100.0f)
                << "block " << k;

        // Blocks tile the input; only the last one may be short.
        juce::int64 next = 0;
        for (const auto& r : records)
        {
            EXPECT_EQ (r.trace.startFrame, next);
            next += r.trace.numFrames;
        }
        EXPECT_EQ (next, c.frames);
        EXPECT_EQ (records.back().trace.numFrames, c.frames - (int) (records.size() - 1) * c.blockSize);
    }
}

namespace
{
struct Rendered
{
    juce::AudioBuffer<float> output;
    std::optional<juce::int64> firstCaptureBlock; // start of the block a loop first began in
};

// Renders `input` with the schedule `makeEntries` builds for the processor.
Rendered renderScheduled (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                          const std::function<std::vector<Schedule::Entry> (VorlProcessor&)>& makeEntries)
{
    VorlProcessor processor;
    RenderPlayHead playHead (std::nullopt);
    prepareProcessor (processor, playHead, sampleRate, input.getNumChannels(), blockSize);
    Schedule schedule (makeEntries (processor));

    Rendered rendered{juce::AudioBuffer<float> (input.getNumChannels(), input.getNumSamples()), std::nullopt};
    int written = 0;
    RenderJob job{sampleRate, input.getNumChannels(), input.getNumSamples(), blockSize};
    renderBlocks (
        processor, playHead, job, schedule, readingFrom (input),
        [&] (const juce::AudioBuffer<float>& block, int n)
        {
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                rendered.output.copyFrom (ch, written, block, ch, 0, n);
            written += n;
        },
        [&] (const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int, const BlockTrace& trace)
        {
            if (trace.captureStarted && !rendered.firstCaptureBlock.has_value())
                rendered.firstCaptureBlock = trace.startFrame;
        });
    return rendered;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch),
                         sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

// A capture by --at or by a MIDI note begins at its own frame, whatever the
// block size: with blocks of 1 the frame is seen directly, and blocks of 37
// and 512 (where the frame falls inside a block) render the same samples.
TEST (RenderLoop, CaptureByParameterOrNoteStartsAtItsExactFrame)
{
    constexpr double rate = 48000.0;
    constexpr double at = 0.3013, off = 0.9007; // frames 14463 and 43234: inside blocks of 37 and of 512
    const auto input = vorl::test::burstSignal (2, 62000, 2400);
    const juce::int64 frame = firstBlockFrameAtOrAfter (at, rate, 1);
    ASSERT_EQ (frame, 14463);

    struct Case
    {
        const char* name;
        std::function<std::vector<Schedule::Entry> (VorlProcessor&)> entries;
    };
    const Case cases[] = {
        {"--at capture",
         [&] (VorlProcessor& p)
         {
             return std::vector<Schedule::Entry>{{at, resolve (p, {"capture", "1"}), std::nullopt},
                                                 {off, resolve (p, {"capture", "0"}), std::nullopt}};
         }},
        {"--note-on 64",
         [&] (VorlProcessor&)
         {
             return std::vector<Schedule::Entry>{
                 {at, {}, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100)},
                 {off, {}, juce::MidiMessage::noteOff (1, 64)}};
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto single = renderScheduled (input, rate, 1, c.entries);
        ASSERT_TRUE (single.firstCaptureBlock.has_value());
        EXPECT_EQ (*single.firstCaptureBlock, frame);
        EXPECT_FALSE (sameSamples (single.output, input)); // the loop was heard

        for (int block : {37, 512})
        {
            SCOPED_TRACE (block);
            const auto blocked = renderScheduled (input, rate, block, c.entries);
            ASSERT_TRUE (blocked.firstCaptureBlock.has_value());
            EXPECT_EQ (*blocked.firstCaptureBlock, frame / block * block); // the block holding the frame
            EXPECT_TRUE (sameSamples (blocked.output, single.output));
        }
    }
}

TEST (RenderLoop, PlayHeadReportsTheHostTempoOnlyWhenGiven)
{
    struct Case
    {
        std::optional<double> hostBpm;
        const char* host; // the `host` parameter
        float displayed;
    };
    const Case cases[] = {
        {std::nullopt, "1", 120.0f},                       // no tempo reported: the `tempo` parameter
        {140.0, "1", 140.0f},        {20.0, "1", 30.0f},   // the processor clamps
        {400.0, "1", 300.0f},        {140.0, "0", 120.0f}, // not following the host
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostBpm.value_or (0.0));
        VorlProcessor processor;
        renderRecording (processor, vorl::test::burstSignal (2, 4096, 500), 48000.0, 512, c.hostBpm,
                         {{"host", c.host}}, {}, {});
        EXPECT_FLOAT_EQ (processor.displayBpm.load(), c.displayed);
    }
}

TEST (RenderLoop, StopRequestEndsTheRenderBeforeTheNextBlock)
{
    struct Case
    {
        int blocksBeforeStop; // -1: never asked to stop
        int blocks;
        bool stopped;
    };
    const Case cases[] = {{-1, 10, false}, {3, 3, true}, {0, 0, true}, {9, 9, true}};

    const auto input = vorl::test::burstSignal (2, 1000, 300);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blocksBeforeStop);
        VorlProcessor processor;
        RenderPlayHead playHead (std::nullopt);
        prepareProcessor (processor, playHead, 48000.0, 2, 100);
        Schedule schedule;
        int asked = 0;
        juce::int64 written = 0;
        const auto stats = renderBlocks (
            processor, playHead, {48000.0, 2, 1000, 100}, schedule, readingFrom (input),
            [&] (const juce::AudioBuffer<float>&, int n) { written += n; }, {}, {},
            [&] { return c.blocksBeforeStop >= 0 && asked++ >= c.blocksBeforeStop; });

        EXPECT_EQ (stats.stopped, c.stopped);
        EXPECT_EQ (stats.blocks, c.blocks);
        EXPECT_EQ (written, c.blocks * 100);
        EXPECT_EQ (stats.frames, written);
    }
}

TEST (RenderLoop, MonoFileRunsOnAMonoBus)
{
    VorlProcessor processor;
    RenderPlayHead playHead (std::nullopt);
    prepareProcessor (processor, playHead, 48000.0, 1, 256);
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 1);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 1);
    EXPECT_DOUBLE_EQ (processor.getSampleRate(), 48000.0);
    EXPECT_EQ (processor.getBlockSize(), 256);
}

TEST (DemoInput, FiveBarsAt120BpmWithClearTransients)
{
    const auto demo = makeDemoInput();
    const double beatFrames = demoSampleRate * 60.0 / demoBpm;
    EXPECT_EQ (demo.getNumChannels(), 2);
    EXPECT_EQ (demo.getNumSamples(), (int) (5 * 4 * beatFrames));
    EXPECT_LE (demo.getMagnitude (0, demo.getNumSamples()), 1.0f);

    // Kicks on beat 1 and the "and" of beat 3, snares on beats 2 and 4: each
    // hit is far louder than the 10 ms before it.
    const int window = (int) (0.01 * demoSampleRate);
    for (int bar = 0; bar < 5; ++bar)
        for (double beat : {0.0, 1.0, 2.5, 3.0})
        {
            const int hit = (int) std::lround ((bar * 4 + beat) * beatFrames);
            if (hit < window)
                continue;
            const float before = demo.getRMSLevel (0, hit - window, window);
            const float after = demo.getRMSLevel (0, hit, window);
            EXPECT_GT (after, 4.0f * before) << "bar " << bar << " beat " << beat;
        }
}

// The default performance: capture on beat 5, release two bars later, with
// the loop contracting by itself from the "1/4" length to the "1/64" one.
TEST (DemoInput, DefaultPerformanceCapturesContractsAndReleases)
{
    VorlProcessor processor;
    const int block = 512;
    const auto records =
        renderRecording (processor, makeDemoInput(), demoSampleRate, block, std::nullopt,
                         defaultDemoSettings(), defaultPerformance(), {"capture", "manualMode"});

    const double beatFrames = demoSampleRate * 60.0 / demoBpm;
    // Each change lands inside the block that holds its frame.
    auto blockHolding = [&] (double frame) { return (size_t) (std::ceil (frame) / block); };
    const auto captureBlock = blockHolding (4.0 * beatFrames);
    const auto releaseBlock = blockHolding (12.0 * beatFrames);
    ASSERT_LT (releaseBlock + 2, records.size());

    for (size_t k = 0; k < records.size(); ++k)
    {
        const bool held = k >= captureBlock && k < releaseBlock;
        EXPECT_EQ (records[k].values.at ("capture"), held ? 1.0f : 0.0f) << "block " << k;
        EXPECT_EQ (records[k].values.at ("manualMode"), 0.0f);
        if (held)
        {
            EXPECT_TRUE (records[k].trace.looping) << "block " << k;
        }
        else if (k < captureBlock || k > releaseBlock) // the 5 ms fade fits in one block
        {
            EXPECT_FALSE (records[k].trace.looping) << "block " << k;
        }
    }

    // "1/4" at 120 BPM is 500 ms; the loop shrinks towards "1/64", 31.25 ms.
    EXPECT_NEAR (records[captureBlock].trace.loopLengthMs, 500.0f, 0.05f);
    const float lastHeld = records[releaseBlock - 1].trace.loopLengthMs;
    EXPECT_LT (lastHeld, 40.0f);
    for (size_t k = captureBlock + 1; k < releaseBlock; ++k)
    {
        EXPECT_LE (records[k].trace.loopLengthMs, records[k - 1].trace.loopLengthMs);
        EXPECT_GE (records[k].trace.loopLengthMs, 31.25f - 0.05f);
    }
    EXPECT_EQ (records.back().trace.loopLengthMs, 0.0f);
}

TEST (PlotRecorder, MarksCapturedRegionsAndLoopSpans)
{
    const int block = 100;
    PlotRecorder plot (1000, 1000.0, 1000);
    juce::AudioBuffer<float> silence (2, block), loud (2, block);
    silence.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (loud.getWritePointer (ch), 0.5f, block);

    // A loop from block 3 to block 6, another from block 8 to the end.
    for (int k = 0; k < 10; ++k)
    {
        BlockTrace t;
        t.startFrame = k * block;
        t.numFrames = block;
        t.looping = (k >= 3 && k < 6) || k >= 8;
        t.captureStarted = k == 3 || k == 8;
        t.startLength = 250;
        t.onsetOffset = 40;
        t.loopLengthMs = t.looping ? 250.0f : 0.0f;
        plot.add (silence, k == 4 ? loud : silence, block, t);
    }

    ASSERT_EQ (plot.captures().size(), 2u);
    EXPECT_EQ (plot.captures()[0].regionStart, 50);
    EXPECT_EQ (plot.captures()[0].captureFrame, 300);
    EXPECT_EQ (plot.captures()[0].onsetFrame, 90);
    // The first loop ended inside block 6, so recording restarted by frame
    // 700 at the latest: the second region starts there.
    EXPECT_EQ (plot.captures()[1].regionStart, 700);
    ASSERT_EQ (plot.loopSpans().size(), 2u);
    EXPECT_EQ (plot.loopSpans()[0].startFrame, 300);
    EXPECT_EQ (plot.loopSpans()[0].endFrame, 700);
    EXPECT_EQ (plot.loopSpans()[1].endFrame, 1000);

    ASSERT_EQ (plot.columns().size(), 1000u);
    EXPECT_EQ (plot.columns()[450].outMax, 0.5f);
    EXPECT_EQ (plot.columns()[450].inMax, 0.0f);
    EXPECT_EQ (plot.columns()[650].outMax, 0.0f);

    const auto image = plot.draw (1200, 600);
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 600);
}
