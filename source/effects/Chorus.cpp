#include "effects/Chorus.h"

#include "effects/Kernels.h"

namespace vorl
{

namespace
{
constexpr double lineSeconds = 0.05;
} // namespace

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

void Chorus::process (float* yl, float* yr, int frames, const Modulation& m, const Controls& c)
{
    const auto length = chorusLine[0].size();
    auto write = chorusWrite;

    for (std::size_t f = 0; f < (std::size_t) frames; ++f)
    {
        chorusLine[0][write] = yl[f];
        chorusLine[1][write] = yr[f];
        const auto delayL = (0.014 + 0.004 * m.left[f]) * sampleRate;
        const auto delayR = (0.014 + 0.004 * m.chorusRight[f]) * sampleRate;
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
