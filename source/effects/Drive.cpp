#include "effects/Drive.h"

#include "effects/Kernels.h"
#include "effects/SmoothedControls.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorl
{

void Drive::Controls::holdFirst (int frames)
{
    vorl::holdFirst (amount, frames);
    vorl::holdFirst (norm, frames);
    vorl::holdFirst (makeup, frames);
}

void Drive::prepare (double sampleRate)
{
    clean.prepare (sampleRate);
    fadeStep = (float) (1.0 / (modeFadeSeconds * sampleRate));
    reset();
}

// The mode stays: a reset silences the stage, it does not change its sound.
void Drive::reset()
{
    amountKey = std::numeric_limits<float>::quiet_NaN();
    clean.reset();
    cleanShare = cleanTarget;
}

void Drive::setMode (DriveMode mode)
{
    cleanTarget = mode == DriveMode::clean ? 1.0f : 0.0f;
}

void Drive::fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed)
{
    const auto amount = smoothed.drive;

    if (!(amount == amountKey))
    {
        amountKey = amount;
        norm = amount > minAmount ? std::tanh (1.0f + maxPush * amount) : 1.0f;
        // Most of the level the curve adds, taken off before the level
        // follower, so that a turn of the knob swells less while it catches up.
        const auto smallSignalGain = 1.0f + amount * ((1.0f + maxPush * amount) / norm - 1.0f);
        makeup = 1.0f / std::sqrt (smallSignalGain);
    }

    controls.amount[f] = amount;
    controls.norm[f] = norm;
    controls.makeup[f] = makeup;
}

void Drive::process (const Batch& batch, const Controls& c)
{
    if (cleanShare == cleanTarget)
    {
        if (cleanShare == 0.0f)
            processClassic (batch, c);
        else
            clean.process (batch, c.amount, c.norm, c.makeup);
        return;
    }

    processFading (batch, c);
}

// Both modes run on the batch and their outputs cross. Clean starts from
// silence when the fade leaves Classic: its start-up is where its share is 0.
void Drive::processFading (const Batch& batch, const Controls& c)
{
    const auto n = (std::size_t) batch.frames;

    if (cleanShare == 0.0f)
        clean.reset();

    std::array<float, maxBatchFrames> cleanLeft, cleanRight;
    std::copy_n (batch.left, n, cleanLeft.data());
    std::copy_n (batch.right, n, cleanRight.data());

    processClassic (batch, c);
    clean.process (
        Batch{cleanLeft.data(), cleanRight.data(), batch.frames, batch.modulationLeft, batch.modulationRight},
        c.amount, c.norm, c.makeup);

    for (std::size_t f = 0; f < n; ++f)
    {
        cleanShare = cleanTarget > cleanShare ? std::min (cleanShare + fadeStep, cleanTarget)
                                              : std::max (cleanShare - fadeStep, cleanTarget);
        // at the end of the fade exactly what the mode alone gives, as when
        // the next batch starts there
        const auto cross = [this] (float classic, float cleaned)
        { return cleanShare == 1.0f ? cleaned : classic + (cleaned - classic) * cleanShare; };
        batch.left[f] = cross (batch.left[f], cleanLeft[f]);
        batch.right[f] = cross (batch.right[f], cleanRight[f]);
    }
}

void Drive::processClassic (const Batch& batch, const Controls& c)
{
    const auto n = (std::size_t) batch.frames;
    auto* yl = batch.left;
    auto* yr = batch.right;

    // The curves of all frames first, left in the first half and right in
    // the second, so that the tanh runs over them several at a time.
    std::array<float, 2 * maxBatchFrames> shaped;
    auto* shapedLeft = shaped.data();
    auto* shapedRight = shaped.data() + n;

    for (std::size_t f = 0; f < n; ++f)
    {
        const auto curve = 1.0f + maxPush * c.amount[f];
        shapedLeft[f] = curve * yl[f];
        shapedRight[f] = curve * yr[f];
    }

    tanhInPlace (shaped.data(), 2 * n);

    // Four frames at a time; a frame whose amount is off keeps its dry value.
    const auto mix = [&] (std::size_t f)
    {
        const auto amount = Float4::load (&c.amount[f]);
        const auto norm = Float4::load (&c.norm[f]);
        const auto active = greaterThan (amount, Float4::splat (minAmount));
        const auto mixOne = [&] (float* y, const float* curved)
        {
            const auto dry = Float4::load (y);
            const auto wet = dry + (Float4::load (curved) / norm - dry) * amount;
            select (active, wet, dry).store (y);
        };
        mixOne (yl + f, shapedLeft + f);
        mixOne (yr + f, shapedRight + f);
    };

    std::size_t f = 0;
    for (; f + 4 <= n; f += 4)
        mix (f);

    // The last few frames one at a time, the same operations: a padded group
    // would cost a short block more in copies than it saves.
    for (; f < n; ++f)
    {
        if (!(c.amount[f] > minAmount))
            continue;
        yl[f] = yl[f] + (shapedLeft[f] / c.norm[f] - yl[f]) * c.amount[f];
        yr[f] = yr[f] + (shapedRight[f] / c.norm[f] - yr[f]) * c.amount[f];
    }
}

} // namespace vorl
