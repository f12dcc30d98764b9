#include "effects/Chorus.h"

#include "effects/ChorusReads.h"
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

    // A frame's read lands on a frame a later frame of its batch overwrites
    // only if the delay comes within a batch of the whole line. Twice the
    // depth leaves room for an oscillator a hair off its unit circle.
    const auto longestReach = (baseDelaySeconds + 2.0 * depthSeconds) * sampleRate + 2.0;
    writesMayGoFirst = longestReach + maxBatchFrames < (double) chorusLine[0].size();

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

namespace
{

float readDelayed (const std::vector<float>& line, std::size_t write, double modulation, double sampleRate)
{
    const auto delay = (Chorus::baseDelaySeconds + Chorus::depthSeconds * modulation) * sampleRate;
    return readInterpolated (line, (double) write - delay);
}

} // namespace

void Chorus::process (const Batch& batch, const Controls& c)
{
#if VORL_HAVE_AVX2_KERNELS
    if (writesMayGoFirst && batch.frames >= minVectorFrames && avx2KernelsAvailable())
    {
        processWritesFirst (batch, c);
        return;
    }
#endif

    const auto length = chorusLine[0].size();
    auto write = chorusWrite;
    auto* yl = batch.left;
    auto* yr = batch.right;

    for (std::size_t f = 0; f < (std::size_t) batch.frames; ++f)
    {
        chorusLine[0][write] = flushSubnormal (yl[f]);
        chorusLine[1][write] = flushSubnormal (yr[f]);
        const auto delayedL = readDelayed (chorusLine[0], write, batch.modulationLeft[f], sampleRate);
        const auto delayedR = readDelayed (chorusLine[1], write, batch.modulationRight[f], sampleRate);
        const auto amount = c.amount[f];
        yl[f] = yl[f] * (1.0f - amount) + amount * delayedL;
        yr[f] = yr[f] * (1.0f - amount) + amount * delayedR;
        write = write + 1 < length ? write + 1 : 0;
    }

    chorusWrite = write;
}

#if VORL_HAVE_AVX2_KERNELS
// The whole batch into the lines, then every read at once: the reads are
// independent of each other and run four frames to a register.
void Chorus::processWritesFirst (const Batch& batch, const Controls& c)
{
    const auto length = chorusLine[0].size();
    const auto n = (std::size_t) batch.frames;
    const auto first = chorusWrite;
    auto* yl = batch.left;
    auto* yr = batch.right;

    chorusWritesAvx2 (chorusLine[0].data(), length, first, yl, n);
    chorusWritesAvx2 (chorusLine[1].data(), length, first, yr, n);

    PerFrame<float> delayedL, delayedR;
    const auto done = chorusReadsAvx2 (chorusLine[0].data(), length, first, batch.modulationLeft.data(),
                                       sampleRate, delayedL.data(), n);
    chorusReadsAvx2 (chorusLine[1].data(), length, first, batch.modulationRight.data(), sampleRate,
                     delayedR.data(), n);

    for (std::size_t f = done; f < n; ++f)
    {
        const auto at = first + f < length ? first + f : first + f - length;
        delayedL[f] = readDelayed (chorusLine[0], at, batch.modulationLeft[f], sampleRate);
        delayedR[f] = readDelayed (chorusLine[1], at, batch.modulationRight[f], sampleRate);
    }

    for (std::size_t f = 0; f < n; ++f)
    {
        const auto amount = c.amount[f];
        yl[f] = yl[f] * (1.0f - amount) + amount * delayedL[f];
        yr[f] = yr[f] * (1.0f - amount) + amount * delayedR[f];
    }

    chorusWrite = first + n < length ? first + n : first + n - length;
}
#endif

} // namespace vorl
