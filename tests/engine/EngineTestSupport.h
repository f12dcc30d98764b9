#pragma once

#include "engine/Engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace vorl::test
{

using Signal = std::function<float (std::int64_t)>;

struct StereoBuffer
{
    std::vector<float> left;
    std::vector<float> right;
};

// A signal whose every frame within 10,007 differs from the others, in 0.1 .. 0.9,
// so a sample found in the loop tells exactly which input frame it came from.
inline float uniqueSample (std::int64_t n)
{
    return 0.1f + 0.8f * static_cast<float> ((n * 7919) % 10007) / 10007.0f;
}

// uniqueSample about zero: every frame differs from its neighbours by far more
// than any tolerance a test uses.
inline float scattered (std::int64_t n)
{
    return uniqueSample (n) - 0.5f;
}

inline Signal constant (float value)
{
    return [value] (std::int64_t) { return value; };
}

inline StereoBuffer render (const Signal& left, const Signal& right, std::int64_t first, std::int64_t frames)
{
    StereoBuffer buffer;
    for (std::int64_t n = first; n < first + frames; ++n)
    {
        buffer.left.push_back (left (n));
        buffer.right.push_back (right (n));
    }
    return buffer;
}

// Frames between a repeat position and the nearer of the two frames either
// side of the point where the read wraps from the region's end to its start
// (the seam of a repeat that starts at an onset inside the region); the
// largest int where the repeat does not reach that point.
inline std::int32_t framesFromSeam (const Engine& engine, std::int32_t length, std::int32_t position)
{
    const auto wrap = engine.startLength - engine.view().onsetOffset;
    if (wrap <= 0 || wrap >= length)
        return std::numeric_limits<std::int32_t>::max();
    return position < wrap ? wrap - 1 - position : position - wrap;
}

// Runs the whole buffer through the engine in place, in blocks of blockSize frames.
inline void processBuffer (Engine& engine, StereoBuffer& buffer, const Settings& settings,
                           int blockSize = 256)
{
    const auto total = static_cast<int> (buffer.left.size());
    for (int start = 0; start < total; start += blockSize)
        engine.process (buffer.left.data() + start, buffer.right.data() + start,
                        std::min (blockSize, total - start), settings);
}

// Feeds frames first .. first + frames - 1 of a signal pair and returns the output.
inline StereoBuffer feed (Engine& engine, const Signal& left, const Signal& right, std::int64_t first,
                          std::int64_t frames, const Settings& settings, int blockSize = 256)
{
    auto buffer = render (left, right, first, frames);
    processBuffer (engine, buffer, settings, blockSize);
    return buffer;
}

// One frame as a block of its own; returns the output pair.
inline std::array<float, 2> processFrame (Engine& engine, float left, float right, const Settings& settings)
{
    engine.process (&left, &right, 1, settings);
    return {left, right};
}

// A quarter-beat loop captured in the given mode that keeps its length: manual
// mode, so it contracts only when a test moves Tighten.
inline Settings quarterBeatLoop (CaptureMode mode)
{
    Settings settings;
    settings.captureMode = mode;
    settings.startBeats = 0.25;
    settings.manualMode = true;
    return settings;
}

// That loop's length at the default 120 BPM and 48 kHz: a sixteenth note.
constexpr std::int32_t quarterBeatFrames = 6000;

inline Settings withCapture (Settings settings, bool capture)
{
    settings.capture = capture;
    return settings;
}

// The largest second difference of x about the samples in [from, to), as far
// as x reaches: a click stands far above the signal's own.
inline double largestSecondDifference (const std::vector<float>& x, std::int64_t from, std::int64_t to)
{
    double largest = 0.0;
    const auto end = std::min (to - 1, (std::int64_t) x.size() - 1);
    for (auto i = std::max<std::int64_t> (from, 1); i < end; ++i)
    {
        const auto n = (std::size_t) i;
        largest = std::max (largest, std::abs ((double) x[n + 1] - 2.0 * x[n] + x[n - 1]));
    }
    return largest;
}

// Releases a playing loop with one-frame blocks of silence until it has ended.
inline int releaseUntilEnded (Engine& engine, Settings settings, int limit = 100000)
{
    settings.capture = false;
    int frames = 0;
    while (engine.isLooping && frames < limit)
    {
        processFrame (engine, 0.0f, 0.0f, settings);
        ++frames;
    }
    return frames;
}

} // namespace vorl::test
