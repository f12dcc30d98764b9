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
}

void Drive::reset()
{
    amountKey = std::numeric_limits<float>::quiet_NaN();
}

void Drive::fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed)
{
    const auto amount = smoothed.drive;

    if (!(amount == amountKey))
    {
        amountKey = amount;
        norm = amount > minAmount ? std::tanh (1.0f + maxPush * amount) : 1.0f;
    }

    controls.amount[f] = amount;
    controls.norm[f] = norm;
}

void Drive::process (const Batch& batch, const Controls& c)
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
    const auto mix = [&] (std::size_t f, std::size_t count)
    {
        const auto amount = loadPartial (&c.amount[f], count);
        const auto norm = loadPartial (&c.norm[f], count);
        const auto active = greaterThan (amount, Float4::splat (minAmount));
        const auto mixOne = [&] (float* y, const float* curved)
        {
            const auto dry = loadPartial (y, count);
            const auto wet = dry + (loadPartial (curved, count) / norm - dry) * amount;
            storePartial (select (active, wet, dry), y, count);
        };
        mixOne (yl + f, shapedLeft + f);
        mixOne (yr + f, shapedRight + f);
    };

    std::size_t f = 0;
    for (; f + 4 <= n; f += 4)
        mix (f, 4);
    if (f < n)
        mix (f, n - f);
}

} // namespace vorl
