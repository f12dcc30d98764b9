#pragma once

#include <cstdint>
#include <limits>
#include <optional>

// Capture and release on a musical grid. The processor tells it, block by
// block, where the block lies in beats (the host's position while its
// transport plays, else a count at the current tempo from the last transport
// start or reset) and which gate the button, automation or notes ask for; it
// says at which frame the engine's gate changes. With a grid, a change waits
// for the next line, unless it comes just after a line (a quarter of a step,
// at most 60 ms), in which case it counts for that line and acts at once.
// Plain C++, audio thread only.
class CaptureGrid
{
  public:
    void prepare (double newSampleRate) noexcept;

    // Gate off, nothing armed, and the counted grid starts over.
    void reset() noexcept;

    // The counted grid has a line at the next frame: a transport start or
    // jump in a host that gives no position in beats.
    void restartCount() noexcept;

    // Starts a block of `numFrames`. `hostBeats`: the host's position in
    // beats at its first frame while its transport plays; empty, the counted
    // grid goes on. `stepBeats` <= 0 turns the grid off: what is armed acts
    // at once.
    void beginBlock (std::optional<double> hostBeats, double bpm, double stepBeats, int numFrames) noexcept;

    // The gate asked for from frame `at` of the block on.
    void ask (bool wanted, int at) noexcept;

    // A restart of the playing loop asked for at frame `at` (a note played
    // while it loops); it waits for a line as a capture does.
    void askRestart (int at) noexcept;

    // The first frame in (`from`, `end`] where an armed change acts; `end`
    // when none does before.
    int nextChange (int from, int end) const noexcept;

    // Moves on to frame `at` of the block, applying what is armed if a line
    // falls there. Call with every frame `nextChange` returns.
    void advanceTo (int at) noexcept;

    // Ends the block; the counted grid goes on from its end.
    void endBlock() noexcept;

    // The gate the engine runs with from the current frame on.
    bool gate() const noexcept { return gateOn; }

    // True once for the first frame a restart acts at.
    bool takeRestart() noexcept;

    // For the first frame a change acts at: how many frames before it the
    // line it counts for lies (0: on the line; more: a late press). Empty
    // without a grid. Reading it clears it.
    std::optional<int> takeLine() noexcept;

    // A change waits for the next line.
    bool captureArmed() const noexcept { return (wanted && !gateOn) || restartArmed; }
    bool releaseArmed() const noexcept { return !wanted && gateOn; }

    // Where the grid's lines fall: frames from `at` back to the last line at
    // or before it, and forward to the first line at or after it.
    int framesSinceLine (int at) const noexcept;
    int framesToLine (int at) const noexcept;

    // How long after a line a press still counts for it, in frames.
    int lateWindow() const noexcept;

    static constexpr double lateShareOfStep = 0.25;
    static constexpr double lateSecondsAtMost = 0.060;

  private:
    bool hasGrid() const noexcept { return stepBeats > 0.0; }
    bool armed() const noexcept { return wanted != gateOn || restartArmed; }
    double beatsAt (int frame) const noexcept { return blockBeats + beatsPerFrame * frame; }
    // Acts on what is armed at frame `at`; `framesAgo` is how far back its line lies.
    void apply (int at, std::optional<int> framesAgo) noexcept;
    // Acts at frame `at` if the last line lies at most `window` frames
    // before it and after the last change.
    void actIfLineWithin (int at, int window) noexcept;

    double sampleRate = 48000.0;
    double stepBeats = 0.0;
    double beatsPerFrame = 0.0;
    double blockBeats = 0.0;       // position of the block's first frame
    double countedBeats = 0.0;     // where the counted grid's next block starts
    bool countFollowsHost = false; // the count went on from a host's position
    int blockFrames = 0;
    std::int64_t blockStart = 0; // frames since prepare, at the block's start
    std::int64_t lastChange = std::numeric_limits<std::int64_t>::min(); // frame the last change acted at
    bool gateOn = false;
    bool wanted = false;
    bool restartArmed = false;
    bool restartDue = false;
    std::optional<int> lineOfChange;
};
