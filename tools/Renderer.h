#pragma once

#include "RenderOptions.h"
#include "effects/SampleRateLimits.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

class VorlProcessor;

namespace vorl::render
{

// The sample rates the engine runs at, inclusive; files outside are refused.
constexpr double lowestSampleRate = vorl::minSampleRate;
constexpr double highestSampleRate = vorl::maxSampleRate;

// The built-in input: a few bars of a drum-and-bass-like pattern at 120 BPM
// (kick, snare, hats and a bass line), stereo, with sharp transients so that
// the capture and its onset are easy to hear and see.
constexpr double demoBpm = 120.0;
constexpr double demoSampleRate = 48000.0;
constexpr int demoBars = 5;
juce::AudioBuffer<float> makeDemoInput();

// The default performance for the demo: capture on beat 5, release two bars
// (eight beats) later, with automatic contraction.
std::vector<TimedAssignment> defaultPerformance();
std::vector<Assignment> defaultDemoSettings();

// A play head that reports the render position and, when given, a tempo.
class RenderPlayHead : public juce::AudioPlayHead
{
  public:
    explicit RenderPlayHead (std::optional<double> bpmToReport) : bpm (bpmToReport) {}

    juce::Optional<PositionInfo> getPosition() const override;

    juce::int64 timeInSamples = 0;

  private:
    std::optional<double> bpm;
};

// What the processor published after one block.
struct BlockTrace
{
    juce::int64 startFrame = 0;
    int numFrames = 0;
    bool looping = false;
    float loopLengthMs = 0.0f;
    int startLength = 0;         // region length of the current capture, in frames
    int onsetOffset = 0;         // where repeats start inside the region
    bool captureStarted = false; // a loop began in this block
};

struct RenderStats
{
    int blocks = 0;
    juce::int64 frames = 0;
    double sampleRate = 0.0;
    double secondsTaken = 0.0;
    float lastLoopLengthMs = 0.0f; // published after the last block
    float lastNonZeroLoopLengthMs = 0.0f;
    int captures = 0;
    bool stopped = false; // a stop was requested before the input's end

    double audioSeconds() const { return sampleRate > 0.0 ? (double) frames / sampleRate : 0.0; }
    double realTimeFactor() const { return secondsTaken > 0.0 ? audioSeconds() / secondsTaken : 0.0; }
};

juce::String summaryLine (const RenderStats& stats);

// Sets up the processor as a host does before playback: the bus layout for
// the channel count, the play head, the rate and block size, then
// prepareToPlay once.
void prepareProcessor (VorlProcessor& processor, RenderPlayHead& playHead, double sampleRate, int numChannels,
                       int blockSize);

// Reads `n` frames starting at `start` into the first `n` frames of `block`.
using BlockSource = std::function<void (juce::AudioBuffer<float>& block, juce::int64 start, int n)>;
// Receives each processed block (`n` valid frames).
using BlockSink = std::function<void (const juce::AudioBuffer<float>& block, int n)>;
// Sees the input and output of each block and what the processor published.
using BlockObserver = std::function<void (
    const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int n, const BlockTrace& trace)>;
using Progress = std::function<void (juce::int64 done, juce::int64 total)>;
// Asked before each block; true ends the render there.
using StopRequest = std::function<bool()>;

struct RenderJob
{
    double sampleRate = 48000.0;
    int numChannels = 2;
    juce::int64 lengthFrames = 0;
    int blockSize = 512;
};

// Runs a prepared processor over the whole input, block by block, applying
// the schedule at the exact frame of each change or note (the block is split
// there), unless a stop is requested on the way.
RenderStats renderBlocks (VorlProcessor& processor, RenderPlayHead& playHead, const RenderJob& job,
                          Schedule& schedule, const BlockSource& source, const BlockSink& sink,
                          const BlockObserver& observer = {}, const Progress& progress = {},
                          const StopRequest& stopRequested = {});

// Makes SIGINT and SIGTERM stop a render between blocks: the handler only
// notes the signal; the render then removes its temporary file and
// runCommandLine returns 128 + the signal's number. A render that has not
// ended half a second later (stuck in a read or write) is ended with that
// code, its temporary files removed. A second signal of the same kind ends
// the process at once.
void stopRendersOnSignals();

// The signal that asked to stop, 0 while none has.
int pendingStopSignal();

// The whole tool: parse, check, render, write. Returns the exit code (0, 2
// after printing the problem to `err`, or 128 + the signal after a stop by
// SIGINT or SIGTERM). Leaves no output file on failure or stop.
int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err);

} // namespace vorl::render
