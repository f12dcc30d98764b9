// The plot's recorder: what it draws and what it keeps while a render runs.

#include "RenderPictures.h"
#include "ToolTestSupport.h"

#include <malloc.h>

using vorl::render::BlockTrace;
using vorl::render::PlotRecorder;

namespace
{
// One second in blocks of `blockSize`: a loop from 0.2 s to 0.6 s and another
// from 0.75 s to the end, each contracting from 100 ms towards 25 ms, its
// output a repeated slice of the input.
void recordSmallRender (PlotRecorder& plot, int blockSize)
{
    const int total = 48000;
    const auto input = vorl::test::burstSignal (2, total, 4800);
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    bool looping = false;
    int loopStart = 0;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        const bool loopNow = (start >= 9600 && start < 28800) || start >= 36000;
        BlockTrace trace;
        trace.startFrame = start;
        trace.numFrames = n;
        trace.looping = loopNow;
        trace.captureStarted = loopNow && !looping;
        looping = loopNow;
        if (trace.captureStarted)
            loopStart = start;
        trace.startLength = 4800;
        trace.onsetOffset = 300;
        trace.loopLengthMs =
            loopNow ? 25.0f + 75.0f * std::exp (-(float) (start - loopStart) / 6000.0f) : 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const int frame = start + i;
                in.setSample (ch, i, input.getSample (ch, frame));
                out.setSample (ch, i,
                               loopNow ? input.getSample (ch, loopStart - 4800 + (frame - loopStart) % 1200)
                                       : 0.5f * input.getSample (ch, frame));
            }
        plot.add (in, out, n, trace);
    }
}

// The panels of a plot drawn at `width` x `height`, without their labels:
// everything drawn there comes from the recording, none of it from a font.
std::vector<juce::Rectangle<int>> unlabelledPanels (int width, int height)
{
    const int left = 70, right = width - 20, top = 40, bottom = height - 40, gap = 24;
    const int panelHeight = (bottom - top - 2 * gap) / 3;
    std::vector<juce::Rectangle<int>> panels;
    for (int k = 0; k < 3; ++k)
    {
        const int y = top + k * (panelHeight + gap);
        panels.push_back (juce::Rectangle<int>::leftTopRightBottom (left, y + 24, right, y + panelHeight));
    }
    return panels;
}

int differingPixels (const juce::Image& a, const juce::Image& b,
                     const std::vector<juce::Rectangle<int>>& areas)
{
    int count = 0;
    for (const auto& area : areas)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

// Bytes the heap hands out, in its arenas and in mapped blocks.
long long heapInUse()
{
    const auto info = mallinfo2();
    return (long long) (info.uordblks + info.hblkhd);
}
} // namespace

// data/plot-reference.png was drawn by the recorder that kept one loop
// length per block. To remake it after a deliberate change to the plot, run
// this test with VORL_WRITE_PLOT_REFERENCE=1.
TEST (PlotRecorder, SmallRenderDrawsTheReferencePicture)
{
    const int width = 800, height = 450;
    PlotRecorder plot (48000, 48000.0);
    recordSmallRender (plot, 256);
    const auto image = plot.draw (width, height);

    const juce::File reference (VORL_TOOLS_TEST_DATA "/plot-reference.png");
    if (juce::SystemStats::getEnvironmentVariable ("VORL_WRITE_PLOT_REFERENCE", {}).isNotEmpty())
    {
        juce::FileOutputStream stream (reference);
        stream.setPosition (0);
        stream.truncate();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }

    const auto expected = juce::ImageFileFormat::loadFrom (reference);
    ASSERT_TRUE (expected.isValid()) << reference.getFullPathName();
    ASSERT_EQ (expected.getBounds(), image.getBounds());
    EXPECT_EQ (differingPixels (image, expected, unlabelledPanels (width, height)), 0);
}

// Ten seconds recorded in blocks of 1000 frames and of one frame: what the
// recorder keeps is sized by the picture, not by how many blocks there were.
TEST (PlotRecorder, MemoryDoesNotGrowWithTheNumberOfBlocks)
{
    const juce::int64 total = 480000;
    auto heapHeldAfterRecording = [&] (int blockSize)
    {
        juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
        in.clear();
        out.clear();
        const auto before = heapInUse();
        PlotRecorder plot (total, 48000.0);
        for (juce::int64 start = 0; start < total; start += blockSize)
        {
            BlockTrace trace;
            trace.startFrame = start;
            trace.numFrames = blockSize;
            trace.looping = true;
            trace.captureStarted = start == 0;
            trace.loopLengthMs = 20.0f + (float) (start % 977);
            in.setSample (0, 0, (float) (start % 101) / 100.0f);
            plot.add (in, out, blockSize, trace);
        }
        return heapInUse() - before;
    };

    const auto coarse = heapHeldAfterRecording (1000);
    const auto fine = heapHeldAfterRecording (1);
    EXPECT_LT (coarse, 1 << 20);
    EXPECT_LT (fine, coarse + (256 << 10)) << "blocks of 1000: " << coarse << " bytes";
}

// Ten seconds in blocks of one frame, many to a stretch of the loop-length
// line: a length published by a single block still shows.
TEST (PlotRecorder, LengthPublishedByOneOfManySmallBlocksStillShows)
{
    const int width = 800, height = 450;
    const juce::int64 total = 480000;
    for (const bool spike : {false, true})
    {
        SCOPED_TRACE (spike ? "one block at 100 ms" : "every block at 0 ms");
        PlotRecorder plot (total, 48000.0);
        ASSERT_GT (plot.framesPerStretch(), 1);
        juce::AudioBuffer<float> silence (2, 1);
        silence.clear();
        for (juce::int64 start = 0; start < total; ++start)
        {
            BlockTrace trace;
            trace.startFrame = start;
            trace.numFrames = 1;
            trace.loopLengthMs = spike && start == total / 2 + 7 ? 100.0f : 0.0f;
            plot.add (silence, silence, 1, trace);
        }

        // The line drawn in the upper half of the loop-length panel.
        const auto image = plot.draw (width, height);
        const auto panel = unlabelledPanels (width, height)[2];
        int linePixels = 0;
        for (int y = panel.getY(); y < panel.getCentreY(); ++y)
            for (int x = panel.getX(); x < panel.getRight(); ++x)
                linePixels += image.getPixelAt (x, y).getRed() > 128 ? 1 : 0;
        if (spike)
            EXPECT_GT (linePixels, panel.getHeight() / 4);
        else
            EXPECT_EQ (linePixels, 0);
    }
}
