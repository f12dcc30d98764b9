#include "engine/Engine.h"
#include "engine/EngineInternals.h"

#include <algorithm>

// The history ring and its 5 ms energy analysis: recording, the onset search
// at a capture, and the bounded copy of a captured region into the loop's buffer.

namespace vorl
{

using engine_detail::wrapOnce;

void Engine::record (float inLeft, float inRight) noexcept
{
    const auto w = static_cast<std::size_t> (writeIndex);
    historyLeft[w] = inLeft;
    historyRight[w] = inRight;

    if (hopCount == 0)
        hopStart = writeIndex;

    const auto l = static_cast<double> (inLeft);
    const auto r = static_cast<double> (inRight);
    hopEnergy += 0.5 * (l * l + r * r);
    ++hopCount;
    ++sampleCounter;

    if (hopCount >= hopSize)
    {
        energyBins[static_cast<std::size_t> (binIndex)] =
            EnergyBin{sampleCounter, hopStart, static_cast<float> (hopEnergy / hopCount)};
        binIndex = wrapOnce (binIndex + 1, static_cast<std::int32_t> (energyBins.size()));
        hopCount = 0;
        hopEnergy = 0.0;
    }

    writeIndex = wrapOnce (writeIndex + 1, historySize);
    recordedCount = std::min (recordedCount + 1, historySize);
}

// Bins are written round the ring in recording order, so walking back from
// the newest one meets ever older hops: the walk stops at the first that
// lies before the region's valid part, and a capture costs the region's
// bins, not the whole ring's.
void Engine::findOnset() noexcept
{
    const auto validFrames = static_cast<std::uint64_t> (std::min (recordedCount, startLength));
    const auto numBins = static_cast<std::int32_t> (energyBins.size());

    // Both indices lie in the history, so one addition wraps their difference.
    const auto regionOffset = [this] (const EnergyBin& bin)
    {
        const auto offset = bin.startIndex - loopStart;
        return offset < 0 ? offset + historySize : offset;
    };

    // A bin counts when its hop was recorded into the valid part of the region.
    const auto recent = [&] (const EnergyBin& bin) {
        return bin.endCount != 0 && bin.endCount <= sampleCounter &&
               sampleCounter - bin.endCount <= validFrames;
    };

    const auto binBefore = [numBins] (std::int32_t index) { return index == 0 ? numBins - 1 : index - 1; };

    float peak = 0.0f;
    std::int32_t walked = 0;
    for (auto i = binBefore (binIndex); walked < numBins && recent (energyBins[(std::size_t) i]);
         i = binBefore (i), ++walked)
    {
        const auto& bin = energyBins[(std::size_t) i];
        if (regionOffset (bin) < startLength)
            peak = std::max (peak, bin.energy);
    }

    if (!(peak > 0.0f))
        return;

    const float threshold = 0.75f * peak;
    std::int32_t earliest = startLength;
    for (auto i = binBefore (binIndex); walked > 0; i = binBefore (i), --walked)
    {
        const auto& bin = energyBins[(std::size_t) i];
        const auto offset = regionOffset (bin);
        if (offset < startLength && bin.energy >= threshold)
            earliest = std::min (earliest, offset);
    }

    onsetOffset = earliest;
}

void Engine::copyRegion (std::int32_t budget) noexcept
{
    const std::int32_t end = std::min (startLength, copiedFrames + std::max (budget, 0));

    const std::int32_t staleEnd = std::min (staleFrames, end);
    if (copiedFrames < staleEnd)
    {
        std::fill (loopLeft.begin() + copiedFrames, loopLeft.begin() + staleEnd, 0.0f);
        std::fill (loopRight.begin() + copiedFrames, loopRight.begin() + staleEnd, 0.0f);
        copiedFrames = staleEnd;
    }

    while (copiedFrames < end)
    {
        const std::int32_t first = wrapOnce (loopStart + copiedFrames, historySize);
        const std::int32_t count = std::min (end - copiedFrames, historySize - first);
        std::copy_n (historyLeft.begin() + first, count, loopLeft.begin() + copiedFrames);
        std::copy_n (historyRight.begin() + first, count, loopRight.begin() + copiedFrames);
        copiedFrames += count;
    }
}

std::array<float, 2> Engine::regionFrame (std::int32_t offset) const noexcept
{
    return readRegion (offset);
}

} // namespace vorl
