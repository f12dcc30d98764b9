// The vector tanh, and the Clean drive's curve, on eight floats at once, for
// processors with AVX2. Built with -mavx2 (see LanesAvx2.h for what that
// asks of the file).

#include "effects/CleanCurve.h"
#include "effects/Kernels.h"

#include "effects/LanesAvx2.h"

namespace vorl
{

std::size_t tanhInPlaceAvx2 (float* values, std::size_t count) noexcept
{
    return tanhGroupsInPlace<Float8> (values, count);
}

void shapeCleanFramesAvx2 (float* samples, const float* curve, const float* dryGain, const float* wetGain,
                           std::size_t frames) noexcept
{
    shapeCleanFramesLanes<Float8> (samples, curve, dryGain, wetGain, frames);
}

} // namespace vorl
