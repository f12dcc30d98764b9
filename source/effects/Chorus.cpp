#include "effects/Chorus.h"

#include "effects/Kernels.h"
#include "effects/SmoothedControls.h"

namespace vorl
{

void Chorus::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // assign only reallocates when the new length exceeds the capacity
    for (auto& line : chorusLine)
        line.assign (static_cast<std::size_t> (sampleRate * lineSeconds) + 4, 0.0f);

    reset();
}

void Chorus::reset()
{
    for (auto& line : chorusLine)
        std::fill (line.begin(), line.end(), 0.0f);

    chorusWrite = 0;
}

void Chorus::fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed)
{
    controls.amount[f] = wetShare * smoothed.chorus;
}

void Chorus::process (const Batch& batch, const Controls& c)
{
    const auto length = chorusLine[0].size();
    auto write = chorusWrite;
    auto* yl = batch.left;
    auto* yr = batch.right;

    for (std::size_t f = 0; f < (std::size_t) batch.frames; ++f)
    {
        chorusLine[0][write] = flushSubnormal (yl[f]);
        chorusLine[1][write] = flushSubnormal (yr[f]);
        const auto delayL = (baseDelaySeconds + depthSeconds * batch.modulationLeft[f]) * sampleRate;
        const auto delayR = (baseDelaySeconds + depthSeconds * batch.modulationRight[f]) * sampleRate;
        const auto delayedL = readInterpolated (chorusLine[0], (double) write - delayL);
        const auto delayedR = readInterpolated (chorusLine[1], (double) write - delayR);
        const auto amount = c.amount[f];
        yl[f] = yl[f] * (1.0f - amount) + amount * delayedL;
        yr[f] = yr[f] * (1.0f - amount) + amount * delayedR;
        write = write + 1 < length ? write + 1 : 0;
    }

    chorusWrite = write;
}

} // namespace vorl
