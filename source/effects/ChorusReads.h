#pragma once

#include <cstddef>

namespace vorl
{

// The chorus's delayed voice for one channel of a batch whose frames are all
// in the line already, four frames at a time, for as many whole groups of
// four as there are; returns how many frames it did. Frame f was written at
// (firstWrite + f) wrapped to the line. Each lane computes what Chorus.cpp's
// frame-by-frame read does. Only where avx2KernelsAvailable() says so. In
// ChorusAvx2.cpp.
std::size_t chorusReadsAvx2 (const float* line, std::size_t length, std::size_t firstWrite,
                             const double* modulation, double sampleRate, float* delayed,
                             std::size_t frames) noexcept;

// count frames into a line from firstWrite on, wrapping at its end, with
// subnormals flushed as flushSubnormal does, eight at a time. In
// ChorusAvx2.cpp.
void chorusWritesAvx2 (float* line, std::size_t length, std::size_t firstWrite, const float* frames,
                       std::size_t count) noexcept;

} // namespace vorl
