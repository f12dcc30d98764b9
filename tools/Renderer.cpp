/*
 * Runs the processor offline over a sound file, standard input or a built-in demo, and writes the
 * result as sound with optional pictures. Control passes from runCommandLine() to render(), which
 * checks the outputs, opens the input, readies the processor and gives renderBlocks() callbacks
 * that supply, store and observe blocks. Failures and stops travel up as exceptions and become
 * exit codes at the top. Outputs are moved to their targets after the whole render has succeeded.
 * The signal handler shares a flag with the render, which polls it, and a semaphore with a thread
 * that ends a stuck process.
 */
#include "Renderer.h"

#include "InputFile.h"
#include "OutputFile.h"
#include "RenderPictures.h"
#include "SoundWriter.h"
#include "plugin/VorlProcessor.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <ostream>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace vorl::render
{

//==============================================================================
// Demo input

namespace
{
// A small deterministic noise source, so the demo is the same on every run.
struct Noise
{
    juce::uint32 state = 0x2545f491u;
    float next()
    {
        // Unsigned arithmetic wraps at 2^32, which is the modulus this generator relies on.
        state = state * 1664525u + 1013904223u;
        // Uses the upper 24 bits, since the low bits of such a generator repeat soonest. Dividing
        // by 2^23 and subtracting 1 gives values from -1 up to just below 1.
        return (float) ((double) (state >> 8) / (double) (1u << 23) - 1.0);
    }
};

void addKick (juce::AudioBuffer<float>& out, int at, double sr, float gain)
{
    // Cuts the hit off at the end of the buffer; a start beyond the end gives a negative length
    // and adds nothing. The other instruments do the same.
    const int length = std::min (out.getNumSamples() - at, (int) (0.35 * sr));
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sr;
        const double hz = 48.0 + 110.0 * std::exp (-t * 30.0);
        // The pitch falls from 158 Hz to about 53.5 Hz after 0.1 s, so the phase is accumulated
        // sample by sample. Computing it as frequency times time would bend the sweep.
        phase += juce::MathConstants<double>::twoPi * hz / sr;
        const double click = i < (int) (0.002 * sr) ? 0.5 * (1.0 - i / (0.002 * sr)) : 0.0;
        const auto v = (float) ((std::sin (phase) * std::exp (-t * 12.0) + click) * gain);
        out.addSample (0, at + i, v);
        out.addSample (1, at + i, v);
    }
}

// The noise source is shared with the hats and keeps its state between hits, so adding, dropping
// or reordering one hit changes the noise in the ones that follow.
void addSnare (juce::AudioBuffer<float>& out, int at, double sr, float gain, Noise& noise)
{
    const int length = std::min (out.getNumSamples() - at, (int) (0.25 * sr));
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sr;
        phase += juce::MathConstants<double>::twoPi * 185.0 / sr;
        const double body = std::sin (phase) * std::exp (-t * 28.0) * 0.5;
        const double rattle = noise.next() * std::exp (-t * 18.0) * 0.7;
        const auto v = (float) ((body + rattle) * gain);
        out.addSample (0, at + i, v * 0.95f);
        out.addSample (1, at + i, v);
    }
}

void addHat (juce::AudioBuffer<float>& out, int at, double sr, float gain, float pan, Noise& noise)
{
    const int length = std::min (out.getNumSamples() - at, (int) (0.06 * sr));
    float previous = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        // A first difference of white noise: bright and thin, like a closed hat.
        const float white = noise.next();
        // Halving the difference of two values in [-1, 1) keeps the result within the same bounds.
        const float bright = 0.5f * (white - previous);
        previous = white;
        const auto v = bright * (float) std::exp (-(i / sr) * 70.0) * gain;
        // A pan of -0.4 gives gains of 1.4 on the left and 0.6 on the right.
        out.addSample (0, at + i, v * (1.0f - pan));
        out.addSample (1, at + i, v * (1.0f + pan));
    }
}

void addBass (juce::AudioBuffer<float>& out, int at, int length, double hz, double sr, float gain)
{
    length = std::min (out.getNumSamples() - at, length);
    double phase = 0.0, smoothed = 0.0;
    for (int i = 0; i < length; ++i)
    {
        phase += hz / sr;
        // Keeps the phase in [0, 1), which the sawtooth on the next line needs to stay between -1
        // and 1.
        phase -= std::floor (phase);
        const double saw = 2.0 * phase - 1.0;
        smoothed += 0.08 * (saw - smoothed); // one-pole low-pass takes the edge off
        // A 4 ms rise and a 10 ms fall prevent clicks. The fall is measured from the shortened
        // length, so a note cut off by the buffer's end still fades out.
        const double envelope = std::min (1.0, i / (0.004 * sr)) * std::min (1.0, (length - i) / (0.01 * sr));
        const auto v =
            (float) ((0.6 * std::sin (juce::MathConstants<double>::twoPi * phase) + 0.6 * smoothed) *
                     envelope * gain);
        out.addSample (0, at + i, v);
        out.addSample (1, at + i, v);
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoInput()
{
    const double sr = demoSampleRate;
    // Rounded once to whole samples so that steps and bars have equal lengths: 48000 Hz at 140 bpm
    // would give 5142.86, used as 5143. Hits are placed at multiples of this value, and the buffer
    // size is built from it too.
    const int sixteenth = (int) std::lround (sr * 60.0 / demoBpm / 4.0);
    const int stepsPerBar = 16;
    juce::AudioBuffer<float> out (2, sixteenth * stepsPerBar * demoBars);
    out.clear();
    Noise noise;

    // A two-step break: kick on 1 and the "and" of 3, snare on 2 and 4, ghost
    // snares before the backbeats, hats on the off sixteenths.
    const bool kick[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    const bool snare[16] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    const bool ghost[16] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    const double bassHz[4] = {41.20, 41.20, 49.00, 36.71}; // E1 E1 G1 D1

    for (int bar = 0; bar < demoBars; ++bar)
    {
        for (int step = 0; step < stepsPerBar; ++step)
        {
            const int at = (bar * stepsPerBar + step) * sixteenth;
            if (kick[step])
            {
                addKick (out, at, sr, 0.9f);
                // Short bass notes, ending before the next snare, keep its attack clear.
                addBass (out, at, sixteenth * (step == 0 ? 3 : 2) - (int) (0.03 * sr), bassHz[bar % 4], sr,
                         0.35f);
            }
            if (snare[step])
                addSnare (out, at, sr, 0.8f, noise);
            if (ghost[step])
                addSnare (out, at, sr, 0.2f, noise);
            // A hat falls on every step, louder on odd steps. Steps 1, 5, 9 and 13 lean left and
            // the others right.
            addHat (out, at, sr, step % 2 == 1 ? 0.5f : 0.25f, step % 4 == 1 ? -0.4f : 0.4f, noise);
        }
    }

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        // Overlapping hits can add up to more than full scale. The tanh bends such peaks smoothly
        // and the factor bounds the result at 0.8: a sum of 1.0 comes out as about 0.61.
        auto* data = out.getWritePointer (ch);
        for (int i = 0; i < out.getNumSamples(); ++i)
            data[i] = 0.8f * std::tanh (data[i]);
    }
    return out;
}

std::vector<TimedAssignment> defaultPerformance()
{
    const double beatSeconds = 60.0 / demoBpm;
    return {{4.0 * beatSeconds, {"capture", "1"}},   // beat 5
            {12.0 * beatSeconds, {"capture", "0"}}}; // two bars later
}

std::vector<Assignment> defaultDemoSettings()
{
    return {{"manualMode", "0"}};
}

//==============================================================================
// Rendering

juce::Optional<juce::AudioPlayHead::PositionInfo> RenderPlayHead::getPosition() const
{
    PositionInfo info;
    info.setTimeInSamples (timeInSamples);
    info.setIsPlaying (true);
    // Without a tempo the field stays unset, so the processor sees a host that reports none.
    if (bpm.has_value())
        info.setBpm (*bpm);
    return info;
}

juce::String summaryLine (const RenderStats& stats)
{
    return juce::String (stats.blocks) + " blocks, " + juce::String (stats.audioSeconds(), 3) +
           " s of audio in " + juce::String (stats.secondsTaken, 3) + " s (" +
           juce::String (stats.realTimeFactor(), 1) + "x real time), loop length at the end " +
           juce::String (stats.lastLoopLengthMs, 2) + " ms (last loop " +
           juce::String (stats.lastNonZeroLoopLengthMs, 2) + " ms, " + juce::String (stats.captures) +
           (stats.captures == 1 ? " capture)" : " captures)");
}

// Must run before the first processBlock(). The layout is settled first because preparation
// depends on the channel count, and setRateAndBufferSizeDetails() is needed because
// prepareToPlay() does not itself update what the processor reports as its rate and block size.
// The play head is held by pointer and has to stay alive while blocks are processed.
void prepareProcessor (VorlProcessor& processor, RenderPlayHead& playHead, double sampleRate, int numChannels,
                       int blockSize)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (!processor.setBusesLayout (layout))
        throw RenderError ("the processor does not accept a " + juce::String (numChannels).toStdString() +
                           "-channel layout");

    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

// Calls the source and the sink once per block, in order and without gaps, with n equal to the
// block size except perhaps in the last block. An exception from a callback ends the render and
// passes to the caller. An empty observer, progress or stop callback is skipped.
RenderStats renderBlocks (VorlProcessor& processor, RenderPlayHead& playHead, const RenderJob& job,
                          Schedule& schedule, const BlockSource& source, const BlockSink& sink,
                          const BlockObserver& observer, const Progress& progress,
                          const StopRequest& stopRequested)
{
    RenderStats stats;
    stats.sampleRate = job.sampleRate;

    juce::AudioBuffer<float> block (job.numChannels, job.blockSize);
    // Processing happens in place and overwrites the input, so an observer needs this copy.
    // Without one the buffer has no samples and the copying is skipped.
    juce::AudioBuffer<float> inputCopy (job.numChannels, observer ? job.blockSize : 0);
    juce::MidiBuffer midi;
    bool wasLooping = false;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (juce::int64 start = 0; start < job.lengthFrames; start += job.blockSize)
    {
        if (stopRequested && stopRequested())
        {
            // Leaves with the statistics so far and no exception, so the caller has to find out
            // that the render is incomplete.
            stats.stopped = true;
            break;
        }
        const int n = (int) std::min<juce::int64> (job.blockSize, job.lengthFrames - start);

        // Whatever the source does not fill stays silent instead of repeating the previous block.
        block.clear();
        source (block, start, n);
        if (observer)
            for (int ch = 0; ch < job.numChannels; ++ch)
                inputCopy.copyFrom (ch, 0, block, ch, 0, n);

        BlockTrace trace;
        trace.startFrame = start;
        trace.numFrames = n;
        // The block is split where a change or a note lands, so each takes
        // effect at its own frame, as sample-accurate host automation does.
        for (int done = 0; done < n;)
        {
            // Cleared for each piece, or a note from an earlier piece would sound again.
            midi.clear();
            schedule.applyDue (start + done, job.sampleRate, &midi);
            int length = n - done;
            // With blocks of 512 and a change on frame 700, the block starting at 512 is split
            // into 188 and 324 frames, and the change is applied between them. This depends on
            // applyDue() having used up everything due at the current frame: an entry still
            // pending there would give a length of 0 and the loop would not advance.
            if (const auto next = schedule.nextFrame (job.sampleRate); next.has_value() && *next < start + n)
                length = (int) (*next - start) - done;

            // Refers to the block's own memory, so the processed piece lands in the block without
            // copying.
            juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), job.numChannels, done, length);
            playHead.timeInSamples = start + done;
            processor.processBlock (piece, midi);
            done += length;

            const bool looping = processor.engineForDisplay().isLooping;
            // Looks for the change from not looping to looping after each piece and remembers it
            // for the whole block. wasLooping lives outside the block loop, so a loop that carries
            // on into the next block is not taken for a new one.
            trace.captureStarted = trace.captureStarted || (looping && !wasLooping);
            wasLooping = looping;
        }

        // The host hands over exactly n frames; the last block may be short.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), job.numChannels, 0, n);
        // Read after the last piece, so these values describe the state at the end of the block.
        trace.looping = processor.engineForDisplay().isLooping;
        trace.loopLengthMs = processor.loopLengthMs.load();
        trace.startLength = processor.engineForDisplay().startLength;
        trace.onsetOffset = processor.engineForDisplay().view().onsetOffset;

        ++stats.blocks;
        stats.frames += n;
        stats.lastLoopLengthMs = trace.loopLengthMs;
        // Kept separately because the final length may be 0 when the loop has ended before the
        // input does.
        if (trace.loopLengthMs > 0.0f)
            stats.lastNonZeroLoopLengthMs = trace.loopLengthMs;
        // Counts blocks in which a loop started, so two starts within one block count once.
        if (trace.captureStarted)
            ++stats.captures;

        sink (view, n);
        if (observer)
            observer (inputCopy, view, n, trace);
        if (progress)
            progress (start + n, job.lengthFrames);
    }
    stats.secondsTaken = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return stats;
}

//==============================================================================
// Stopping on a signal

namespace
{
// A signal handler may write just a few kinds of object; volatile sig_atomic_t is one of them.
volatile std::sig_atomic_t stopSignal = 0;
sem_t stopArrived;

// Runs in signal context, so it is limited to a store and sem_post(), which is async-signal-safe.
// The store comes first so that the woken thread finds the signal number.
extern "C" void noteStopSignal (int signal)
{
    stopSignal = signal;
    sem_post (&stopArrived);
}

// A render notices a stop between blocks, but a read or a write can sit in
// the kernel for longer (a slow disk, a stuck network share). If the render
// has not ended soon after the signal, this ends the process itself,
// removing the temporary files first.
void endStuckRender()
{
    // sem_wait() also returns early when a signal handler interrupts it, so it is repeated until
    // it succeeds.
    while (sem_wait (&stopArrived) != 0)
    {
    }
    // Time for the render to notice the flag and unwind by itself. If the process exits meanwhile,
    // this thread ends with it.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    removeUnfinishedOutputs();
    const char message[] = "vorl-render: stopped by a signal; nothing written\n";
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, message, sizeof (message) - 1);
    // Skips destructors and exit handlers, which could block on the thread that is stuck. The
    // status follows the shell convention: 130 for SIGINT, 143 for SIGTERM.
    _exit (128 + stopSignal);
}
} // namespace

void stopRendersOnSignals()
{
    // The semaphore has to exist before the thread waits on it and before a handler can post to
    // it, so the handlers are installed last.
    sem_init (&stopArrived, 0, 0);
    // Detached because it waits for a signal that may not come, and nothing could join it then.
    std::thread (endStuckRender).detach();

    struct sigaction action = {};
    action.sa_handler = noteStopSignal;
    sigemptyset (&action.sa_mask);
    // Restart interrupted writes rather than fail them; a second signal
    // finds the default action back and ends a render that is stuck.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

int pendingStopSignal()
{
    return stopSignal;
}

//==============================================================================
// The command line

namespace
{
// Thrown where a render notices a stop signal; unwinding removes the
// temporary files before the target is touched.
struct Stopped
{
    // Not derived from RenderError, so a handler for input or output errors cannot mistake a stop
    // for a failure.
    int signal = 0;
};

void throwIfStopRequested()
{
    if (const int signal = pendingStopSignal(); signal != 0)
        throw Stopped{signal};
}

struct Input
{
    std::vector<char> piped; // standard input's bytes, which `file` reads
    // Declared after `piped` so that it is destroyed before the bytes it reads. Moving an Input
    // keeps those bytes in place, since a moved vector hands over its storage. Null when the demo
    // is used, which is how the block source in render() tells the two apart.
    std::unique_ptr<InputFile> file;
    juce::AudioBuffer<float> demo;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 lengthFrames = 0;  // what is rendered: the frames the file holds
    juce::int64 claimedFrames = 0; // what its header says
};

// libsndfile 1.2.0 loops for ever on some damaged LIST chunks (fuzz_input
// found one, tests/tools/data/input/list-loop.wav), where no read or signal
// check can reach it. An input that takes far longer to open than its size
// explains is refused; nothing has been written yet, so ending the process
// from here leaves nothing behind.
class OpeningDeadline
{
  public:
    OpeningDeadline (const juce::String& name, juce::int64 bytes)
        : message ("vorl-render: error: cannot read '" + name.toStdString() +
                   "': it takes too long to open (a damaged header?)\n"),
          // Two seconds, and one more per 100 KB: decoding the frames of a
          // compressed file to count them is part of opening it.
          limit (std::chrono::milliseconds (2000 + bytes / 100)), watcher ([this] { watch(); })
    {
    }

    // Also runs when opening throws, so the thread is joined either way. The flag is set under the
    // lock so that the watcher cannot miss it between its check and its wait.
    ~OpeningDeadline()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            opened = true;
        }
        changed.notify_all();
        watcher.join();
    }

  private:
    void watch()
    {
        std::unique_lock<std::mutex> hold (lock);
        // The condition is tested before waiting, so a file that opened before this thread got
        // going returns at once. Otherwise the wait lasts up to the limit: a 5 MB file gets 52
        // seconds.
        if (changed.wait_for (hold, limit, [this] { return opened; }))
            return;
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, message.data(), message.size());
        // The same exit code as for a RenderError, which cannot be thrown from here to the thread
        // that is stuck.
        _exit (2);
    }

    std::string message;
    std::chrono::milliseconds limit;
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
    // Declared last because it starts running in the constructor and uses the members above, which
    // must be built by then.
    std::thread watcher;
};

std::vector<char> readAllOfStdin()
{
    std::vector<char> bytes;
    char chunk[65536];
    for (;;)
    {
        const auto got = ::read (STDIN_FILENO, chunk, sizeof chunk);
        if (got == 0)
            return bytes;
        // An interrupted read falls through to the stop check and is then tried again. End of
        // input is a read of 0 bytes, so empty input returns an empty vector.
        if (got < 0 && errno != EINTR)
            throw RenderError (std::string ("cannot read standard input: ") + std::strerror (errno));
        throwIfStopRequested();
        if (got > 0)
            bytes.insert (bytes.end(), chunk, chunk + got);
    }
}

// Opens one of three sources and checks that it can be rendered. The demo returns early, so the
// channel and rate checks apply to files and standard input.
Input openInput (const std::optional<juce::File>& file, bool fromStdin)
{
    Input input;
    if (fromStdin)
    {
        input.piped = readAllOfStdin();
        try
        {
            input.file =
                std::make_unique<InputFile> (bytesInMemory (input.piped.data(), input.piped.size()),
                                             "standard input", [] { return pendingStopSignal() != 0; });
        }
        catch (const InputError& e)
        {
            // The reader is given a stop callback, so its error may be the result of a stop.
            // Checking first reports that as a stop and not as a bad input; the file branch below
            // does the same.
            throwIfStopRequested();
            throw RenderError (e.what());
        }
    }
    else if (!file.has_value())
    {
        input.demo = makeDemoInput();
        input.sampleRate = demoSampleRate;
        input.numChannels = input.demo.getNumChannels();
        input.lengthFrames = input.claimedFrames = input.demo.getNumSamples();
        return input;
    }

    const auto name = fromStdin ? juce::String ("standard input") : file->getFullPathName();
    if (!fromStdin)
    {
        if (!file->exists())
            throw RenderError (("cannot read '" + name + "': no such file").toStdString());
        try
        {
            // Lives until the end of the try block, so it covers the opening and not the render.
            const OpeningDeadline deadline (name, file->getSize());
            input.file = std::make_unique<InputFile> (bytesOfFile (name.toStdString()), name.toStdString(),
                                                      [] { return pendingStopSignal() != 0; });
        }
        catch (const InputError& e)
        {
            throwIfStopRequested();
            throw RenderError (e.what());
        }
    }

    input.sampleRate = input.file->sampleRate();
    input.numChannels = input.file->numChannels();
    input.claimedFrames = input.file->claimedFrames();
    input.lengthFrames = input.file->lengthFrames();
    if (input.numChannels != 1 && input.numChannels != 2)
        throw RenderError (("'" + name + "' has " + juce::String (input.numChannels) +
                            " channels; only mono and stereo files can be rendered")
                               .toStdString());
    // The engine clamps its rate to this range: a file outside it would be
    // processed as if at the clamped rate, with every length and time wrong.
    if (!(input.sampleRate >= lowestSampleRate && input.sampleRate <= highestSampleRate))
        throw RenderError (("'" + name + "' has a sample rate of " + juce::String (input.sampleRate) +
                            " Hz; the processor runs at " + juce::String (lowestSampleRate) + " to " +
                            juce::String (highestSampleRate) + " Hz")
                               .toStdString());
    return input;
}

// Draws a bar on stderr once a render has run for a second, if it is a terminal.
class ProgressBar
{
  public:
    ProgressBar (std::ostream& s) : stream (s), enabled (isatty (STDERR_FILENO) != 0) {}

    // Overwrites the bar with blanks so that the next message starts on a clean line. At its
    // widest the bar takes 47 characters, well within 60.
    ~ProgressBar()
    {
        if (drawn)
            stream << "\r" << std::string (60, ' ') << "\r" << std::flush;
    }

    void update (juce::int64 done, juce::int64 total)
    {
        if (!enabled || total <= 0)
            return;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // Short renders finish before a bar appears, and redrawing is held to ten times a second
        // because update() is called after every block.
        if (now - started < 1000.0 || now - lastDraw < 100.0)
            return;
        lastDraw = now;
        drawn = true;
        const int width = 40;
        // The product is computed in 64 bits because `done` is. For 3 of 8 frames it gives 15 of
        // 40 characters and 37%.
        const int filled = (int) (width * done / total);
        stream << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '-')
               << "] " << (int) (100 * done / total) << "%" << std::flush;
    }

  private:
    std::ostream& stream;
    bool enabled;
    bool drawn = false;
    double started = juce::Time::getMillisecondCounterHiRes();
    double lastDraw = 0.0;
};

void writeToStdout (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    // One write() may accept fewer bytes than offered, as pipes often do, so the loop goes on from
    // where the last one ended.
    for (size_t done = 0; done < bytes.getSize();)
    {
        const auto wrote = ::write (STDOUT_FILENO, data + done, bytes.getSize() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            throw RenderError (std::string ("writing 'standard output' failed: ") + std::strerror (errno));
        done += (size_t) wrote;
    }
}

// Needs a parameter change: entries that carry a note have a null parameter, so callers must rule
// them out first.
bool isCapture (const ResolvedAssignment& change)
{
    return change.parameter->paramID == "capture";
}

// A loop starts when capture turns on. Capture that is on before the first
// block and never turned off and on again renders nothing but the dry input.
void warnIfCaptureCannotFire (VorlProcessor& processor, const Schedule& schedule, std::ostream& err)
{
    // Reads the processor's present value, so the preset and the initial settings must have been
    // applied already.
    bool on = processor.parameters.getParameter ("capture")->getValue() >= 0.5f;
    if (!on)
        return;
    for (const auto& entry : schedule.all())
    {
        if (entry.note.has_value() || !isCapture (entry.change))
            continue;
        const bool next = entry.change.value >= 0.5f;
        // With capture on at the start, a change to 0 at 1 s and back to 1 at 3 s returns here
        // without a warning. A change to 0 alone goes on to the warning.
        if (next && !on)
            return;
        on = next;
    }
    err << "vorl-render: warning: capture is on from the first block and never turned off and on again, "
           "so no loop is captured (a loop starts when capture turns on: --at SECONDS:capture=1)\n";
}

// Returns 0 on success and throws RenderError or Stopped otherwise. Local objects are declared so
// that what others point into comes first: the processor before the schedule, the memory block
// before the stream that fills it.
int render (const RenderOptions& options, std::ostream& out, std::ostream& err)
{
    // Every target is checked, and compared with the input and the others,
    // before a byte is written.
    struct Named
    {
        const juce::File* file;
        const char* option;
    };
    std::vector<Named> outputs;
    if (!options.outputToStdout)
        outputs.push_back ({&options.output, "--out"});
    if (options.plot.has_value())
        outputs.push_back ({&*options.plot, "--plot"});
    if (options.snapshot.has_value())
        outputs.push_back ({&*options.snapshot, "--snapshot"});
    // Runs parallel to `outputs`: sound first if it goes to a file, then plot, then snapshot.
    // Later code picks targets by that position.
    std::vector<OutputTarget> targets;
    for (const auto& o : outputs)
        targets.push_back (resolveOutput (*o.file, o.option));
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        // With standard input, `input` is a placeholder path and must not be compared.
        if (options.input.has_value() && !options.inputFromStdin &&
            sameFile (*options.input, *outputs[i].file))
            throw RenderError (std::string (outputs[i].option) + ": refusing to overwrite the input file '" +
                               options.input->getFullPathName().toStdString() + "'");
        for (size_t j = 0; j < i; ++j)
            if (sameFile (*outputs[j].file, *outputs[i].file))
                throw RenderError (std::string (outputs[j].option) + " and " + outputs[i].option +
                                   " name the same file");
    }

    // Standard output takes WAV: a pipe cannot be renamed into place, so the
    // file is made in memory and written out whole at the end.
    const auto format = options.outputToStdout
                            ? SoundFormat::wav
                            : soundFormatFor (options.output, targets.front().isDevice, "--out");
    const auto outputName =
        options.outputToStdout ? juce::String ("standard output") : options.output.getFullPathName();

    auto input = openInput (options.input, options.inputFromStdin);
    // The demo sets both counts to the same value, so `options.input` is not dereferenced here
    // while it is empty.
    if (input.lengthFrames < input.claimedFrames)
        err << "vorl-render: warning: the header of '"
            << (options.inputFromStdin ? juce::String ("standard input") : options.input->getFullPathName())
            << "' claims " << input.claimedFrames << " frames but the file holds " << input.lengthFrames
            << "; rendering those\n";

    VorlProcessor processor;

    // Check every assignment before any audio is written. The demo's own
    // settings come first, then the preset, then --set.
    std::vector<ResolvedAssignment> demoSettings, initial;
    // Resolving finds mistakes early; the values are applied further down, once the processor has
    // been prepared.
    if (!options.input.has_value())
        for (const auto& a : defaultDemoSettings())
            demoSettings.push_back (resolve (processor, a));
    for (const auto& a : options.initial)
        initial.push_back (resolve (processor, a));

    auto timed = options.schedule;
    // The built-in performance plays just for the demo, and a single --at or note on the command
    // line replaces it altogether.
    if (timed.empty() && options.notes.empty() && !options.input.has_value())
        timed = defaultPerformance();
    std::vector<Schedule::Entry> entries;
    for (const auto& t : timed)
        entries.push_back ({t.seconds, resolve (processor, t.assignment), std::nullopt});
    // Notes are queued behind the parameter changes, whatever their order on the command line.
    // They use channel 1 and, for note-on, a fixed velocity of 100.
    for (const auto& n : options.notes)
        entries.push_back ({n.seconds,
                            {},
                            n.on ? juce::MidiMessage::noteOn (1, n.note, (juce::uint8) 100)
                                 : juce::MidiMessage::noteOff (1, n.note)});
    Schedule schedule (std::move (entries));

    std::unique_ptr<OutputFile> audio;
    juce::MemoryBlock piped;
    std::unique_ptr<juce::OutputStream> stream;
    if (options.outputToStdout)
        stream = std::make_unique<juce::MemoryOutputStream> (piped, false);
    else
    {
        audio = std::make_unique<OutputFile> (targets.front());
        stream = audio->createStream();
    }
    // Takes over the stream, so from here on the writer alone decides when the sound data is
    // complete.
    auto writer = createSoundWriter (format, std::move (stream), input.sampleRate, input.numChannels);

    RenderPlayHead playHead (options.hostBpm);
    RenderJob job{input.sampleRate, input.numChannels, input.lengthFrames, options.blockSize};
    prepareProcessor (processor, playHead, job.sampleRate, job.numChannels, job.blockSize);
    // Later steps override earlier ones: a preset may replace the demo's settings, and --set has
    // the last word over both.
    for (const auto& a : demoSettings)
        apply (a);
    if (options.preset.has_value())
        processor.setCurrentProgram ((int) *options.preset);
    for (const auto& a : initial)
        apply (a);

    warnIfCaptureCannotFire (processor, schedule, err);

    // The file is read sequentially and ignores `start`, so it works because renderBlocks() asks
    // for blocks in order. The demo is copied by position.
    BlockSource source = [&] (juce::AudioBuffer<float>& block, juce::int64 start, int n)
    {
        // Frames the file lost since they were counted stay silent.
        if (input.file != nullptr)
            input.file->read (block.getArrayOfWritePointers(), n);
        else
            for (int ch = 0; ch < input.numChannels; ++ch)
                block.copyFrom (ch, 0, input.demo, ch, (int) start, n);
    };
    BlockSink sink = [&] (const juce::AudioBuffer<float>& block, int n)
    {
        if (!writer->writeFromAudioSampleBuffer (block, 0, n))
            throw RenderError ("writing '" + outputName.toStdString() + "' failed");
    };

    std::unique_ptr<PlotRecorder> plot;
    // Stays empty without --plot, which spares renderBlocks() the copy of the input.
    BlockObserver observer;
    if (options.plot.has_value())
    {
        plot = std::make_unique<PlotRecorder> (job.lengthFrames, job.sampleRate);
        observer = [&] (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& o, int n,
                        const BlockTrace& trace) { plot->add (in, o, n, trace); };
    }

    RenderStats stats;
    {
        // Scoped so that the bar is wiped before any later message is printed, also when the
        // render throws.
        ProgressBar bar (err);
        stats = renderBlocks (
            processor, playHead, job, schedule, source, sink, observer,
            [&] (juce::int64 done, juce::int64 total) { bar.update (done, total); },
            [] { return pendingStopSignal() != 0; });
    }
    // renderBlocks() returns normally after a stop, so without this check a partial render would
    // go on to be finished and moved into place.
    throwIfStopRequested();

    // Has to come before finish() and writeToStdout(), as the header is completed here and the
    // in-memory sound is not whole until then.
    writer.reset(); // writes the final header
    if (audio != nullptr)
        audio->finish();

    // Every file lands at the end, after each is complete on disk and after
    // the last look for a stop signal.
    std::vector<std::unique_ptr<OutputFile>> pictures;
    // Skips the sound's target, which is first in the list unless the sound goes to standard
    // output.
    size_t next = options.outputToStdout ? 0 : 1;
    if (plot != nullptr)
    {
        throwIfStopRequested();
        pictures.push_back (writePng (plot->draw (plotWidth, plotHeight), targets[next++]));
    }
    if (options.snapshot.has_value())
    {
        throwIfStopRequested();
        pictures.push_back (writePng (editorSnapshot (processor, options.snapshotScale), targets[next++]));
    }

    throwIfStopRequested();
    for (auto& picture : pictures)
        picture->replaceTarget();
    if (audio != nullptr)
        audio->replaceTarget();
    else
        writeToStdout (piped);

    if (schedule.pending() > 0)
        err << "vorl-render: note: " << schedule.pending()
            << " scheduled change(s) fall after the end of the input and were not applied\n";
    // Standard output may carry the sound itself.
    (options.outputToStdout ? err : out) << "vorl-render: " << summaryLine (stats) << "\n";
    return 0;
}
} // namespace

// Turns each outcome into an exit code: 0 for success or a listing, 2 for a RenderError, and 128
// plus the signal number for a stop, such as 143 for SIGTERM. Help wins over the listings, and
// they win over rendering. Exceptions of other types pass through to the caller.
int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    try
    {
        const auto options = parseArguments (args);
        if (options.showHelp)
        {
            out << usageText();
            return 0;
        }
        if (options.listPresets)
        {
            out << presetListText();
            return 0;
        }
        if (options.listParams)
        {
            out << parameterListText();
            return 0;
        }
        return render (options, out, err);
    }
    catch (const Stopped& stopped)
    {
        err << "vorl-render: stopped by " << (stopped.signal == SIGINT ? "SIGINT" : "SIGTERM")
            << "; nothing written\n";
        return 128 + stopped.signal;
    }
    catch (const RenderError& e)
    {
        err << "vorl-render: error: " << e.what() << "\n";
        if (!args.contains ("--help"))
            err << "Run 'vorl-render --help' for the options.\n";
        return 2;
    }
}

} // namespace vorl::render
