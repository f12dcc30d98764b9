#pragma once

// The sample rates the engine and the effect chain run at, inclusive. A host's
// rate outside them is clamped; the renderer refuses files outside them.
namespace vorl
{

inline constexpr double minSampleRate = 8000.0;
inline constexpr double maxSampleRate = 384000.0;

// What a rate that is not a number becomes.
inline constexpr double fallbackSampleRate = 48000.0;

} // namespace vorl
