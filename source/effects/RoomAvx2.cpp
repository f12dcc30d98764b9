// The room's feedback network with its eight lines in one AVX2 register.
// Built with -mavx2 (see LanesAvx2.h for what that asks of the file). Each
// lane does what Room.cpp's four-lane form does to it, in the same order.

#include "effects/RoomNetwork.h"
#include "effects/Subnormal.h"

#include "effects/LanesAvx2.h"

namespace vorl
{
namespace
{
// Eight rows of eight become eight columns: the lines' columns turn into
// frames of eight lines and back. Only moves values.
void transpose (Float8 (&rows)[8])
{
    const auto lo01 = _mm256_unpacklo_ps (rows[0].v, rows[1].v),
               hi01 = _mm256_unpackhi_ps (rows[0].v, rows[1].v);
    const auto lo23 = _mm256_unpacklo_ps (rows[2].v, rows[3].v),
               hi23 = _mm256_unpackhi_ps (rows[2].v, rows[3].v);
    const auto lo45 = _mm256_unpacklo_ps (rows[4].v, rows[5].v),
               hi45 = _mm256_unpackhi_ps (rows[4].v, rows[5].v);
    const auto lo67 = _mm256_unpacklo_ps (rows[6].v, rows[7].v),
               hi67 = _mm256_unpackhi_ps (rows[6].v, rows[7].v);

    const auto a0 = _mm256_shuffle_ps (lo01, lo23, _MM_SHUFFLE (1, 0, 1, 0));
    const auto a1 = _mm256_shuffle_ps (lo01, lo23, _MM_SHUFFLE (3, 2, 3, 2));
    const auto a2 = _mm256_shuffle_ps (hi01, hi23, _MM_SHUFFLE (1, 0, 1, 0));
    const auto a3 = _mm256_shuffle_ps (hi01, hi23, _MM_SHUFFLE (3, 2, 3, 2));
    const auto b0 = _mm256_shuffle_ps (lo45, lo67, _MM_SHUFFLE (1, 0, 1, 0));
    const auto b1 = _mm256_shuffle_ps (lo45, lo67, _MM_SHUFFLE (3, 2, 3, 2));
    const auto b2 = _mm256_shuffle_ps (hi45, hi67, _MM_SHUFFLE (1, 0, 1, 0));
    const auto b3 = _mm256_shuffle_ps (hi45, hi67, _MM_SHUFFLE (3, 2, 3, 2));

    rows[0].v = _mm256_permute2f128_ps (a0, b0, 0x20);
    rows[1].v = _mm256_permute2f128_ps (a1, b1, 0x20);
    rows[2].v = _mm256_permute2f128_ps (a2, b2, 0x20);
    rows[3].v = _mm256_permute2f128_ps (a3, b3, 0x20);
    rows[4].v = _mm256_permute2f128_ps (a0, b0, 0x31);
    rows[5].v = _mm256_permute2f128_ps (a1, b1, 0x31);
    rows[6].v = _mm256_permute2f128_ps (a2, b2, 0x31);
    rows[7].v = _mm256_permute2f128_ps (a3, b3, 0x31);
}
} // namespace

void runRoomNetworkAvx2 (const RoomNetworkBatch& b) noexcept
{
    auto damp = Float8::load (b.lineDamp);
    const auto inputGains = Float8::load (b.inputGains);
    const auto scale = Float8::splat (b.scale);

    // Eight frames at a time, so that the columns turn into frames in
    // registers; a last group past the batch's end runs on what the columns
    // hold there and is not stored.
    for (std::size_t first = 0; first < b.frames; first += 8)
    {
        Float8 values[8], kept[8];
        for (std::size_t j = 0; j < 8; ++j)
            values[j] = Float8::load (b.oldest + j * b.column + first);
        transpose (values);

        const auto frames = b.frames - first < 8 ? b.frames - first : 8;

        for (std::size_t i = 0; i < frames; ++i)
        {
            const auto f = first + i;
            damp = damp + (values[i] - damp) * Float8::splat (b.damping[f]);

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
            const auto input =
                Float8{_mm256_unpacklo_ps (_mm256_set1_ps (b.inL[f]), _mm256_set1_ps (b.inR[f]))};
            kept[i] =
                flushSubnormalLanes (Float8::load (b.gains + 8 * f) * (scale * sum) + inputGains * input);

            alignas (32) float out[8];
            damp.store (out);
            b.left[f] = b.left[f] + b.wet[f] * (out[0] + out[2] - out[4] + out[6]);
            b.right[f] = b.right[f] + b.wet[f] * (out[1] - out[3] + out[5] + out[7]);
        }

        for (std::size_t i = frames; i < 8; ++i)
            kept[i] = Float8::splat (0.0f);

        transpose (kept);
        for (std::size_t j = 0; j < 8; ++j)
            kept[j].store (b.stored + j * b.column + first);
    }

    // Within a batch the damping state may pass through a subnormal; what it
    // keeps does not.
    flushSubnormalLanes (damp).store (b.lineDamp);
}

} // namespace vorl
