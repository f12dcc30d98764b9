#pragma once

// Helpers and the per-block record shared by the engine's source files; not
// part of the engine's interface.

#include "engine/Engine.h"

#include <cmath>
#include <cstdint>

namespace vorl
{

struct Engine::BlockValues
{
    double tighten = 0.0;
    std::int32_t manualLength = 0;
    float crush = 0.0f;
    float levels = 65536.0f;
    std::int32_t holdLength = 1;
};

namespace engine_detail
{
// Frames of the captured region copied into the loop's buffer in each block
// beyond the block's own length: 32 kB of copying, small beside a block's
// work, and a 16 s region at 48 kHz is copied within a second or so.
inline constexpr std::int32_t extraCopyFrames = 4096;

// How far back a capture point may lie when a capture is late for its grid line.
inline constexpr double maxCaptureLateSeconds = 0.06;

template <typename T> T finiteOr (T value, T fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// value mod length for 0 <= value < 2 * length, without a division.
inline std::int32_t wrapOnce (std::int32_t value, std::int32_t length) noexcept
{
    return value < length ? value : value - length;
}

// Whole frames in a span of time, never fewer than one (so it can divide).
inline std::int32_t framesIn (double seconds, double sampleRate) noexcept
{
    const auto frames = static_cast<std::int32_t> (seconds * sampleRate);
    return frames < 2 ? 1 : frames;
}
} // namespace engine_detail

} // namespace vorl
