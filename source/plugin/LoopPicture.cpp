/*
 * Builds a low/high outline of the captured loop a little per block and hands it, with the loop's
 * play state, from the audio thread to a reader without locks. Each publish compares the engine's
 * view with what the last one kept in own, starts a new region on a new capture, scans newly
 * copied frames into bins and then stores the result in atomics. The sequence counter is odd while
 * those stores are under way and even once they are done. A read copies everything and keeps the
 * copy only if the counter was even and did not move.
 */
#include "plugin/LoopPicture.h"

#include <algorithm>
#include <limits>

namespace
{
// The engine copies a block's length and this many frames more into the loop's buffer per block.
constexpr std::int32_t copyAheadFrames = 4096;

constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

// Matches what the engine can copy in a block, so the scan keeps pace: 512 frames give 4608. A
// negative block length counts as 0.
std::int32_t LoopPicture::scanBudget (int blockFrames) noexcept
{
    return std::max (blockFrames, 0) + copyAheadFrames;
}

// Multiplying before dividing spreads the remainder and ends the last bin exactly at the region's
// end: 10 frames in 4 bins end at 2, 5, 7 and 10. The product is 64-bit because it can exceed 32
// bits.
std::int32_t LoopPicture::binEnd (std::int32_t bin) const noexcept
{
    return static_cast<std::int32_t> (static_cast<std::int64_t> (bin + 1) * own.regionFrames / own.bins);
}

void LoopPicture::startRegion (std::int32_t frames) noexcept
{
    own.regionFrames = frames;
    // No more bins than frames, so each bin holds at least one and the scan never dereferences the
    // result of an empty range.
    own.bins = std::min (binCount, frames);
    own.bin = own.scanned = 0;
    own.low = std::numeric_limits<float>::max();
    own.high = std::numeric_limits<float>::lowest();
    ++own.generation;
}

// Takes in the copied frames that follow those already scanned, closing each bin as its last frame comes.
void LoopPicture::scan (const vorl::Engine::View& view, std::int32_t budget) noexcept
{
    const std::int32_t limit = std::min (view.copiedFrames, own.scanned + budget);
    while (own.scanned < limit && own.bin < own.bins)
    {
        // A bin may be cut short by the limit; own.low and own.high then carry its partial result
        // into the next block.
        const std::int32_t end = std::min (binEnd (own.bin), limit);
        const auto first = static_cast<std::size_t> (own.scanned);
        const auto last = static_cast<std::size_t> (end);
        for (const auto* channel : {&view.loopLeft, &view.loopRight})
        {
            const auto [low, high] = std::minmax_element (channel->begin() + first, channel->begin() + last);
            own.low = std::min (own.low, *low);
            own.high = std::max (own.high, *high);
        }
        own.scanned = end;
        if (end == binEnd (own.bin))
        {
            const auto b = static_cast<std::size_t> (own.bin);
            lows[b].store (own.low, relaxed);
            highs[b].store (own.high, relaxed);
            ++own.bin;
            own.low = std::numeric_limits<float>::max();
            own.high = std::numeric_limits<float>::lowest();
        }
    }
}

void LoopPicture::publish (const vorl::Engine& engine, int blockFrames) noexcept
{
    const auto view = engine.view();
    const bool isLooping = view.stage == vorl::Engine::Stage::looping;

    // A capture gives a new region, a new start in the history or, when both
    // happen to repeat, a count that starts again.
    const bool newCapture =
        isLooping && (!own.looping || view.loopStart != own.loopStart ||
                      engine.startLength != own.regionFrames || view.repeatCount < own.repeatCount);

    const auto begun = sequence.load (relaxed) + 1;
    sequence.store (begun, relaxed);
    // Keeps the odd count ahead of the stores below, including the bins the scan writes, so a
    // reader that sees any of them also sees the counter moved.
    std::atomic_thread_fence (std::memory_order_release);

    if (newCapture)
        startRegion (engine.startLength);
    if (isLooping)
        scan (view, scanBudget (blockFrames));

    // Updated outside loops too, so the next loop counts as a new capture even with the same start
    // and length.
    own.looping = isLooping;
    own.loopStart = view.loopStart;
    own.repeatCount = view.repeatCount;

    generation.store (own.generation, relaxed);
    looping.store (isLooping, relaxed);
    regionFrames.store (own.regionFrames, relaxed);
    onsetOffset.store (view.onsetOffset, relaxed);
    loopLength.store (engine.loopLength, relaxed);
    playPosition.store (view.playPosition, relaxed);
    repeatCount.store (view.repeatCount, relaxed);
    scannedFrames.store (own.scanned, relaxed);
    bins.store (own.bins, relaxed);
    filledBins.store (own.bin, relaxed);

    sequence.store (begun + 1, std::memory_order_release);
}

// Returns false, leaving out untouched, when every try met a publish.
bool LoopPicture::read (Snapshot& out) const noexcept
{
    // The audio thread publishes at most once a block, so a few tries find a quiet moment.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;

        Snapshot copy;
        copy.generation = generation.load (relaxed);
        copy.looping = looping.load (relaxed);
        copy.regionFrames = regionFrames.load (relaxed);
        copy.onsetOffset = onsetOffset.load (relaxed);
        copy.loopLength = loopLength.load (relaxed);
        copy.playPosition = playPosition.load (relaxed);
        copy.repeatCount = repeatCount.load (relaxed);
        copy.scannedFrames = scannedFrames.load (relaxed);
        copy.bins = bins.load (relaxed);
        copy.filledBins = filledBins.load (relaxed);
        // The copy is not yet known to be consistent here, so the clamp alone keeps the index
        // within the arrays.
        const auto filled = static_cast<std::size_t> (std::clamp (copy.filledBins, 0, binCount));
        for (std::size_t b = 0; b < filled; ++b)
            copy.overview[b] = {lows[b].load (relaxed), highs[b].load (relaxed)};

        // Keeps the loads above from moving past the second look at the counter.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence.load (relaxed) == before)
        {
            out = copy;
            return true;
        }
    }
    return false;
}
