// The chorus's reads four frames at a time. Built with -mavx2 (see
// LanesAvx2.h for what that asks of the file).

#include "effects/Chorus.h"
#include "effects/ChorusReads.h"

#include "effects/Subnormal.h"

#include "effects/LanesAvx2.h"

#include <algorithm>

namespace vorl
{
namespace
{

// Whole groups of eight go through the lanes and the remaining zero to seven samples through the
// scalar flush, so nothing past count is read or written.
void storeFlushed (float* to, const float* from, std::size_t count)
{
    std::size_t i = 0;
    for (; i + Float8::size <= count; i += Float8::size)
        flushSubnormalLanes (Float8::load (from + i)).store (to + i);
    for (; i < count; ++i)
        to[i] = flushSubnormal (from[i]);
}

} // namespace

// Needs firstWrite below length and count no larger than length. With length 100, firstWrite 97
// and count 8, three samples go to 97 to 99 and five to 0 to 4.
void chorusWritesAvx2 (float* line, std::size_t length, std::size_t firstWrite, const float* frames,
                       std::size_t count) noexcept
{
    // at most two runs: up to the line's end, then from its start
    const auto untilEnd = std::min (count, length - firstWrite);
    storeFlushed (line + firstWrite, frames, untilEnd);
    storeFlushed (line, frames + untilEnd, count - untilEnd);
}

std::size_t chorusReadsAvx2 (const float* line, std::size_t length, std::size_t firstWrite,
                             const double* modulation, double sampleRate, float* delayed,
                             std::size_t frames) noexcept
{
    const auto base = Double4{_mm256_set1_pd (Chorus::baseDelaySeconds)};
    const auto depth = Double4{_mm256_set1_pd (Chorus::depthSeconds)};
    const auto rate = Double4{_mm256_set1_pd (sampleRate)};
    const auto lengthLanes = Double4{_mm256_set1_pd ((double) length)};
    const auto zero = _mm256_setzero_pd();
    // Indices are 32-bit lanes, so the line's length must fit an int.
    const auto lengthInts = _mm_set1_epi32 ((int) length);
    const auto lastIndex = _mm_set1_epi32 ((int) length - 1);
    const auto oneInt = _mm_set1_epi32 (1);

    // Write positions of the group's frames; whole numbers, so every step is exact.
    auto writes =
        Double4{_mm256_add_pd (_mm256_set1_pd ((double) firstWrite), _mm256_set_pd (3.0, 2.0, 1.0, 0.0))};
    const auto four = Double4{_mm256_set1_pd (4.0)};

    const auto groups = frames / 4 * 4;
    for (std::size_t f = 0; f < groups; f += 4)
    {
        // One subtraction is enough, since a lane is at most three past the end here: with length
        // 100, 98 to 101 becomes 98, 99, 0, 1.
        writes = Double4{_mm256_blendv_pd (writes.v, (writes - lengthLanes).v,
                                           _mm256_cmp_pd (writes.v, lengthLanes.v, _CMP_GE_OQ))};

        const auto delay = (base + depth * Double4{_mm256_loadu_pd (modulation + f)}) * rate;
        auto position = writes - delay;
        // One addition is enough while the delay is shorter than the line. At 48 kHz the line has
        // 2404 samples; write 100 with no modulation gives 100 - 672 = -572, which becomes 1832.
        position = Double4{_mm256_blendv_pd (position.v, (position + lengthLanes).v,
                                             _mm256_cmp_pd (position.v, zero, _CMP_LT_OQ))};

        auto index = _mm256_cvttpd_epi32 (position.v);
        // Taken before the index is wrapped, or it would be off by a whole line length.
        // Subtracting in double keeps the precision before narrowing.
        const auto fraction = _mm256_cvtpd_ps ((position - Double4{_mm256_cvtepi32_pd (index)}).v);
        // A position a hair below zero can round to exactly length once length is added; this
        // brings that index back to 0.
        index = _mm_sub_epi32 (index, _mm_and_si128 (_mm_cmpgt_epi32 (index, lastIndex), lengthInts));
        const auto afterIndex = _mm_add_epi32 (index, oneInt);
        // The mask turns the neighbour of the last sample into index 0.
        const auto next = _mm_and_si128 (afterIndex, _mm_cmpgt_epi32 (lengthInts, afterIndex));

        const auto here = _mm_i32gather_ps (line, index, 4);
        const auto there = _mm_i32gather_ps (line, next, 4);
        _mm_storeu_ps (delayed + f, _mm_add_ps (here, _mm_mul_ps (_mm_sub_ps (there, here), fraction)));

        writes = writes + four;
    }

    // The caller computes the remaining zero to three frames itself, starting at this count.
    return groups;
}

} // namespace vorl
