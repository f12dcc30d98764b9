/*
 * Gathers a render's waveforms, loop lengths and captures block by block, draws them as a
 * three-panel picture, and writes pictures as PNG files. During the render, add() folds a block's
 * samples into fixed-size columns and its loop length into stretches, and opens or closes a loop
 * span. Afterwards draw() lays those records out over a common time axis without changing them.
 * Both steps rely on blocks having arrived in time order, because new data is merged with the last
 * stretch and span. writePng() leaves a finished file that the caller still has to move to its
 * target.
 */
#include "RenderPictures.h"

#include "editor/EditorSnapshot.h"
#include "plugin/VorlProcessor.h"

#include <algorithm>
#include <cmath>

namespace vorl::render
{

PlotRecorder::PlotRecorder (juce::int64 totalFrames, double sampleRate, int maxColumns)
    : total (std::max<juce::int64> (0, totalFrames)), rate (sampleRate)
{
    // Both divisions round up to stay within the limit: 100001 frames in 2000 columns give 51
    // frames a column and 1961 columns, where 50 frames would need 2001. The minimum of one frame
    // keeps add() from dividing by zero when the render is empty.
    maxColumns = std::max (1, maxColumns);
    columnFrames = (int) std::max<juce::int64> (1, (total + maxColumns - 1) / maxColumns);
    cols.resize ((size_t) ((total + columnFrames - 1) / columnFrames));

    // The same 100001 frames give 8000 stretches at most, so 13 frames a stretch and room for
    // 7693. With blocks added in order, add() appends no more than one entry per stretch, so the
    // reserved space suffices.
    const juce::int64 maxStretches = 4 * (juce::int64) maxColumns;
    stretchFrames = (int) std::max<juce::int64> (1, (total + maxStretches - 1) / maxStretches);
    stretches.reserve ((size_t) ((total + stretchFrames - 1) / stretchFrames));
}

// Blocks must come in ascending order of startFrame. The first n samples of both buffers are read,
// over the channels they share.
void PlotRecorder::add (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int n,
                        const BlockTrace& trace)
{
    const int channels = std::min (in.getNumChannels(), out.getNumChannels());
    for (int i = 0; i < n; ++i)
    {
        const auto frame = trace.startFrame + i;
        const auto index = (size_t) (frame / columnFrames);
        // Frames past the announced total have no column, and neither do the ones after them in
        // this block.
        if (index >= cols.size())
            break;
        auto& c = cols[index];
        for (int ch = 0; ch < channels; ++ch)
        {
            const float x = in.getSample (ch, i), y = out.getSample (ch, i);
            // Columns start out at zero, so the envelope spans the centre line even where the
            // signal stays on one side of it.
            c.inMin = std::min (c.inMin, x);
            c.inMax = std::max (c.inMax, x);
            c.outMin = std::min (c.outMin, y);
            c.outMax = std::max (c.outMax, y);
        }
    }

    const float ms = trace.loopLengthMs;
    longestMs = std::max (longestMs, ms);
    if (!stretches.empty() && trace.startFrame / stretchFrames == stretches.back().startFrame / stretchFrames)
    {
        // The stretch is chosen by the block's start alone. With stretches of 13 frames, blocks
        // starting at 0, 5 and 10 merge into one entry, and a block starting at 15 opens the next.
        auto& s = stretches.back();
        s.minMs = std::min (s.minMs, ms);
        s.maxMs = std::max (s.maxMs, ms);
        s.lastMs = ms;
        s.severalBlocks = true;
    }
    else
    {
        stretches.push_back ({trace.startFrame, ms, ms, ms, ms, false});
    }

    if (trace.captureStarted)
    {
        // Recording restarts after a loop ends, so the region cannot reach
        // back past the end of the previous loop.
        const auto recordStart = spans.empty() ? juce::int64{0} : spans.back().endFrame;
        // The onset is counted from the unclamped start, so clamping the region must not move it.
        // For a capture at frame 5000 with a start length of 6000 and an onset offset of 1200, the
        // nominal start is -1000, the region is drawn from 0 and the onset falls on 200.
        const auto nominalStart = trace.startFrame - trace.startLength;
        captureList.push_back (
            {trace.startFrame, std::max (nominalStart, recordStart), nominalStart + trace.onsetOffset});
        // The end is provisional: a loop that is still playing when the render finishes is shaded
        // up to the right edge.
        spans.push_back ({trace.startFrame, total});
        looping = true;
    }
    else if (looping && !trace.looping)
    {
        // Looping is known per block, so the span closes at the end of the block that reported it
        // off.
        spans.back().endFrame = trace.startFrame + trace.numFrames;
        looping = false;
    }
    // Marks where the loop-length line ends in draw().
    framesSeen = trace.startFrame + trace.numFrames;
}

namespace
{
const juce::Colour background{0xff10181d};
const juce::Colour panel{0xff18242b};
const juce::Colour grid{0xff2c3b44};
const juce::Colour text{0xffdfe9ea};
const juce::Colour inputWave{0xff8fb3c0};
const juce::Colour outputWave{0xff53d3b4};
// This shade and loopShade are translucent, so the panel and grid stay visible under them.
const juce::Colour captureShade{0x55ff9f43};
const juce::Colour onsetLine{0xffffd23f};
const juce::Colour loopShade{0x334fa3ff};
const juce::Colour lengthLine{0xffff6f91};

void drawWave (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<PlotRecorder::Column>& cols,
               bool output, juce::Colour colour)
{
    if (cols.empty())
        return;
    g.setColour (colour);
    const float mid = area.getCentreY(), half = area.getHeight() * 0.5f;
    const int width = (int) area.getWidth();
    for (int x = 0; x < width; ++x)
    {
        // Maps a pixel to a range of columns. With 2000 columns on 1510 pixels, pixel 2 covers
        // column 2 and pixel 3 covers columns 3 and 4, so no peak is skipped. Taking at least one
        // column keeps pixels filled when there are fewer columns than pixels.
        const auto first = (size_t) ((double) x / width * cols.size());
        const auto last = std::max (first + 1, (size_t) ((double) (x + 1) / width * cols.size()));
        float lo = 0.0f, hi = 0.0f;
        for (auto i = first; i < std::min (last, cols.size()); ++i)
        {
            lo = std::min (lo, output ? cols[i].outMin : cols[i].inMin);
            hi = std::max (hi, output ? cols[i].outMax : cols[i].inMax);
        }
        lo = std::clamp (lo, -1.0f, 1.0f);
        hi = std::clamp (hi, -1.0f, 1.0f);
        // Silence would give a line of no height, so the line is at least one pixel tall.
        g.drawVerticalLine ((int) area.getX() + x, mid - hi * half,
                            std::max (mid - lo * half, mid - hi * half + 1.0f));
    }
}
} // namespace

// Layers are painted back to front: panels, grid, shaded spans, waves, the length line, then the
// labels. Moving the shades after the waves would tint them.
juce::Image PlotRecorder::draw (int width, int height) const
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    const float left = 70.0f, right = (float) width - 20.0f;
    const float top = 40.0f, bottom = (float) height - 40.0f;
    const float gap = 24.0f;
    const float panelHeight = (bottom - top - 2.0f * gap) / 3.0f;
    const juce::Rectangle<float> inputArea (left, top, right - left, panelHeight);
    const auto outputArea = inputArea.translated (0.0f, panelHeight + gap);
    const auto lengthArea = outputArea.translated (0.0f, panelHeight + gap);

    const double seconds = rate > 0.0 ? (double) total / rate : 0.0;
    auto frameToX = [&] (juce::int64 frame)
    { return left + (float) (total > 0 ? (double) frame / (double) total : 0.0) * (right - left); };

    g.setFont (15.0f);
    g.setColour (text);
    g.drawText ("Tessaray VORL render: input, output and loop length over " + juce::String (seconds, 2) +
                    " s",
                juce::Rectangle<float> (left, 8.0f, right - left, 24.0f), juce::Justification::centredLeft);

    for (auto area : {inputArea, outputArea, lengthArea})
    {
        g.setColour (panel);
        g.fillRect (area);
    }

    // Time grid: about ten labelled ticks at a round step.
    const double rawStep = std::max (seconds / 10.0, 1e-3);
    // Picks the smallest of 1, 2, 5 or 10 times a power of ten that is not below the raw step. For
    // 32 s the raw step is 3.2 and the magnitude 1, so ticks come every 5 s, from 0 to 30. The
    // floor of 1e-3 above keeps the logarithm finite for an empty render.
    const double magnitude = std::pow (10.0, std::floor (std::log10 (rawStep)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (rawStep <= m * magnitude)
        {
            step = m * magnitude;
            break;
        }
    g.setFont (12.0f);
    // The small tolerance keeps a tick at the very end that rounding in the repeated addition
    // would otherwise push out.
    for (double t = 0.0; t <= seconds + 1e-9 && seconds > 0.0; t += step)
    {
        const float x = frameToX ((juce::int64) std::llround (t * rate));
        g.setColour (grid);
        for (auto area : {inputArea, outputArea, lengthArea})
            g.drawVerticalLine ((int) x, area.getY(), area.getBottom());
        g.setColour (text);
        g.drawText (juce::String (t, step < 1.0 ? 2 : 0) + " s",
                    juce::Rectangle<float> (x - 30.0f, bottom + 6.0f, 60.0f, 16.0f),
                    juce::Justification::centred);
    }

    for (const auto& span : spans)
    {
        g.setColour (loopShade);
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (
            frameToX (span.startFrame), outputArea.getY(), frameToX (span.endFrame), outputArea.getBottom()));
    }
    for (const auto& capture : captureList)
    {
        g.setColour (captureShade);
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (
            frameToX (capture.regionStart), inputArea.getY(), frameToX (capture.captureFrame),
            inputArea.getBottom()));
        g.setColour (onsetLine);
        g.drawVerticalLine ((int) frameToX (capture.onsetFrame), inputArea.getY(), inputArea.getBottom());
    }

    g.saveState();
    g.reduceClipRegion (inputArea.toNearestInt());
    drawWave (g, inputArea, cols, false, inputWave);
    g.restoreState();
    g.saveState();
    g.reduceClipRegion (outputArea.toNearestInt());
    drawWave (g, outputArea, cols, true, outputWave);
    g.restoreState();

    const float maxMs = longestMs;
    // Leaves headroom above the longest loop: 500 ms is scaled against 550. A render without a
    // loop falls back to 1, which avoids dividing by zero.
    const float scaleMs = maxMs > 0.0f ? maxMs * 1.1f : 1.0f;
    auto msToY = [&] (float ms) { return lengthArea.getBottom() - ms / scaleMs * lengthArea.getHeight(); };

    if (!stretches.empty())
    {
        // A step per stretch at its first block's start; a stretch of several
        // blocks also runs through the lengths they reached, at the same x.
        juce::Path path;
        path.startNewSubPath (frameToX (stretches.front().startFrame), msToY (stretches.front().firstMs));
        for (size_t i = 0; i < stretches.size(); ++i)
        {
            const auto& stretch = stretches[i];
            const float x = frameToX (stretch.startFrame);
            if (i > 0)
            {
                // Holds the previous length up to this x and then jumps, so a change shows as a
                // vertical step rather than a slope.
                path.lineTo (x, msToY (stretches[i - 1].lastMs));
                path.lineTo (x, msToY (stretch.firstMs));
            }
            if (stretch.severalBlocks)
                for (const float ms : {stretch.minMs, stretch.maxMs, stretch.lastMs})
                    path.lineTo (x, msToY (ms));
        }
        path.lineTo (frameToX (framesSeen), msToY (stretches.back().lastMs));
        g.setColour (lengthLine);
        g.strokePath (path, juce::PathStrokeType (1.5f));
    }

    g.setColour (text);
    g.setFont (12.0f);
    g.drawText (juce::String (maxMs, 1) + " ms",
                juce::Rectangle<float> (0.0f, msToY (maxMs) - 8.0f, left - 6.0f, 16.0f),
                juce::Justification::centredRight);
    g.drawText ("0 ms", juce::Rectangle<float> (0.0f, lengthArea.getBottom() - 16.0f, left - 6.0f, 16.0f),
                juce::Justification::centredRight);

    g.setFont (14.0f);
    auto label = [&] (juce::Rectangle<float> area, const juce::String& s, juce::Colour c)
    {
        g.setColour (c);
        g.drawText (s, area.reduced (8.0f, 4.0f).withHeight (18.0f), juce::Justification::topLeft);
    };
    label (inputArea, "input (orange: captured region, yellow: onset)", inputWave);
    label (outputArea, "output (blue: loop playing)", outputWave);
    label (lengthArea, "loop length", lengthLine);

    return image;
}

juce::Image editorSnapshot (VorlProcessor& processor, float scale)
{
    return vorl::editor::renderEditor (processor, scale);
}

std::unique_ptr<OutputFile> writePng (const juce::Image& image, const OutputTarget& target)
{
    auto file = std::make_unique<OutputFile> (target);
    {
        // libpng gives up on an empty image by aborting.
        if (image.getWidth() < 1 || image.getHeight() < 1)
            throw RenderError ("cannot write an empty picture to '" +
                               target.file.getFullPathName().toStdString() + "'");
        // The stream is destroyed at the end of this scope, before finish() deals with the file.
        // An exception thrown in here leaves without finish() and without handing a file to the
        // caller.
        auto stream = file->createStream();
        juce::PNGImageFormat png;
        if (!png.writeImageToStream (image, *stream))
            throw RenderError (("cannot write '" + target.file.getFullPathName() + "'").toStdString());
    }
    file->finish();
    return file;
}

} // namespace vorl::render
