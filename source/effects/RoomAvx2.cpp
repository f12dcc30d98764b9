// The room's feedback network with its eight lines in one AVX2 register.
// Built with -mavx2 (see LanesAvx2.h for what that asks of the file). Each
// lane does what Room.cpp's four-lane form does to it, in the same order.

#include "effects/RoomNetwork.h"
#include "effects/Subnormal.h"

#include "effects/LanesAvx2.h"

namespace vorl
{

void runRoomNetworkAvx2 (const RoomNetworkBatch& b) noexcept
{
    auto damp = Float8::load (b.lineDamp);
    const auto inputGains = Float8::load (b.inputGains);
    const auto scale = Float8::splat (b.scale);

    for (std::size_t f = 0; f < b.frames; ++f)
    {
        damp = damp + (Float8::load (b.oldest + 8 * f) - damp) * Float8::splat (b.damping[f]);

        // Every line's sum in the same order, m = 0..7.
        auto sum = Float8::splat (0.0f);
        const auto accumulate = [&sum, &b] (std::size_t m, Float8 value)
        { sum = sum + Float8::load (b.signs + 8 * m) * value; };
        accumulate (0, damp.broadcast<0>());
        accumulate (1, damp.broadcast<1>());
        accumulate (2, damp.broadcast<2>());
        accumulate (3, damp.broadcast<3>());
        accumulate (4, damp.broadcast<4>());
        accumulate (5, damp.broadcast<5>());
        accumulate (6, damp.broadcast<6>());
        accumulate (7, damp.broadcast<7>());

        // left, right, left, right ... across the eight lanes
        const auto input = Float8{_mm256_unpacklo_ps (_mm256_set1_ps (b.inL[f]), _mm256_set1_ps (b.inR[f]))};
        flushSubnormalLanes (Float8::load (b.gains + 8 * f) * (scale * sum) + inputGains * input)
            .store (b.stored + 8 * f);

        alignas (32) float out[8];
        damp.store (out);
        b.left[f] = b.left[f] + b.wet[f] * (out[0] + out[2] - out[4] + out[6]);
        b.right[f] = b.right[f] + b.wet[f] * (out[1] - out[3] + out[5] + out[7]);
    }

    // Within a batch the damping state may pass through a subnormal; what it
    // keeps does not.
    flushSubnormalLanes (damp).store (b.lineDamp);
}

} // namespace vorl
