#pragma once

#include "OutputFile.h"
#include "Renderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class VorlProcessor;

namespace vorl::render
{

// Collects what the plot shows while a render runs: the min/max envelope of
// input and output in fixed-size columns, the loop length in stretches a
// quarter of a column long and the captured regions. What it keeps is sized
// by the columns, however long the file and however small the blocks.
class PlotRecorder
{
  public:
    PlotRecorder (juce::int64 totalFrames, double sampleRate, int maxColumns = 2000);

    void add (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int n,
              const BlockTrace& trace);

    struct Column
    {
        float inMin = 0.0f, inMax = 0.0f, outMin = 0.0f, outMax = 0.0f;
    };

    struct Capture
    {
        juce::int64 captureFrame = 0; // block start at which the loop began
        juce::int64 regionStart = 0;  // first input frame of the frozen region
        juce::int64 onsetFrame = 0;   // input frame where repeats start
    };

    struct LoopSpan
    {
        juce::int64 startFrame = 0;
        juce::int64 endFrame = 0;
    };

    // The loop lengths published by the blocks starting in one stretch. When
    // blocks are at least a stretch long each holds one block, and the line
    // is drawn exactly as the blocks came.
    struct LoopLengthStretch
    {
        juce::int64 startFrame = 0; // of its first block
        float firstMs = 0.0f, minMs = 0.0f, maxMs = 0.0f, lastMs = 0.0f;
        bool severalBlocks = false;
    };

    // Input frames [captureFrame - startLength, captureFrame) are the region
    // the engine froze; it holds only frames recorded since the render began.
    const std::vector<Capture>& captures() const { return captureList; }
    const std::vector<LoopSpan>& loopSpans() const { return spans; }
    const std::vector<Column>& columns() const { return cols; }
    int framesPerColumn() const { return columnFrames; }
    int framesPerStretch() const { return stretchFrames; }

    juce::Image draw (int width, int height) const;

  private:
    juce::int64 total;
    double rate;
    int columnFrames;
    std::vector<Column> cols;
    int stretchFrames;
    std::vector<LoopLengthStretch> stretches;
    float longestMs = 0.0f;
    std::vector<Capture> captureList;
    std::vector<LoopSpan> spans;
    bool looping = false;
    juce::int64 framesSeen = 0;
};

// The editor drawn at `scale`, showing what the processor last published.
juce::Image editorSnapshot (VorlProcessor& processor, float scale);

// The plot's size in pixels.
constexpr int plotWidth = 1600;
constexpr int plotHeight = 900;

// Writes a PNG beside the target and finishes it, every byte checked; the
// caller moves it into place (replaceTarget) or drops it.
std::unique_ptr<OutputFile> writePng (const juce::Image& image, const OutputTarget& target);

} // namespace vorl::render
