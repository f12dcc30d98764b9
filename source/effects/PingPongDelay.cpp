#include "effects/PingPongDelay.h"

#include "effects/Kernels.h"
#include "effects/SmoothedControls.h"

#include <algorithm>
#include <cmath>

namespace vorl
{

void PingPongDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // assign only reallocates when the new length exceeds the capacity
    for (auto& line : delayLine)
        line.assign (static_cast<std::size_t> (sampleRate * lineSeconds) + 4, 0.0f);

    // A delay time left from a faster rate would read outside a shorter line
    // if a frame ran before the next tempo.
    delaySamples = std::clamp (delaySamples, 1.0, (double) delayLine[0].size() - 2.0);

    reset();
}

void PingPongDelay::reset()
{
    for (auto& line : delayLine)
        std::fill (line.begin(), line.end(), 0.0f);

    delayWrite = 0;
}

void PingPongDelay::setTempo (double bpm)
{
    // The engine clamps the tempo; a NaN from elsewhere would turn into a read
    // position outside the line.
    const auto safeBpm = std::isfinite (bpm) ? bpm : fallbackBpm;
    const auto halfBeat = 30.0 * sampleRate / safeBpm;
    const auto limit = delayLine[0].empty() ? 1.0 : (double) delayLine[0].size() - 2.0;
    delaySamples = halfBeat < 1.0 ? 1.0 : std::min (halfBeat, limit);
}

void PingPongDelay::fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed)
{
    controls.wet[f] = wetShare * smoothed.delay;
}

void PingPongDelay::process (const Batch& batch, const Controls& c)
{
    const auto n = (std::size_t) batch.frames;
    auto* yl = batch.left;
    auto* yr = batch.right;
    const auto length = delayLine[0].size();
    auto write = delayWrite;

    if (delaySamples > (double) maxBatchFrames)
    {
        // Every read lies behind every write of this batch, so all reads can
        // come first and the tanh of all frames together.
        std::array<float, 2 * maxBatchFrames> stored;
        auto position = write;

        for (std::size_t f = 0; f < n; ++f)
        {
            const auto readPosition = (double) position - delaySamples;
            const auto dL = readInterpolated (delayLine[0], readPosition);
            const auto dR = readInterpolated (delayLine[1], readPosition);
            stored[2 * f] = yl[f] + crossFeed * dR;
            stored[2 * f + 1] = yr[f] + crossFeed * dL;
            yl[f] += c.wet[f] * dL;
            yr[f] += c.wet[f] * dR;
            position = position + 1 < length ? position + 1 : 0;
        }

        tanhInPlace (stored.data(), 2 * n);

        for (std::size_t f = 0; f < n; ++f)
        {
            delayLine[0][write] = flushSubnormal (stored[2 * f]);
            delayLine[1][write] = flushSubnormal (stored[2 * f + 1]);
            write = write + 1 < length ? write + 1 : 0;
        }
    }
    else
    {
        // A delay shorter than the batch reads what this batch wrote.
        for (std::size_t f = 0; f < n; ++f)
        {
            const auto readPosition = (double) write - delaySamples;
            const auto dL = readInterpolated (delayLine[0], readPosition);
            const auto dR = readInterpolated (delayLine[1], readPosition);
            delayLine[0][write] = flushSubnormal (tanhFloat (yl[f] + crossFeed * dR));
            delayLine[1][write] = flushSubnormal (tanhFloat (yr[f] + crossFeed * dL));
            yl[f] += c.wet[f] * dL;
            yr[f] += c.wet[f] * dR;
            write = write + 1 < length ? write + 1 : 0;
        }
    }

    delayWrite = write;
}

} // namespace vorl
