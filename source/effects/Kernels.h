#pragma once

// Numeric kernels the effect stages share: tanh in single precision (one
// value, or any lane type), the phaser's tangent series, the interpolated
// read of a delay line and the signs of the room's mixing matrix.

#include "effects/Lanes.h"
#include "effects/Subnormal.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorl
{

// tanh of count values in place, several at a time, with the widest lanes
// the processor has (chosen once at load time). Gives tanhFloat's result for
// every finite value; a NaN may come out as +-1 (the stages silence a batch
// whose signal is not finite anyway).
void tanhInPlace (float* values, std::size_t count) noexcept;

// Whether the processor runs the AVX2 forms of the kernels (decided once at
// load time).
bool avx2KernelsAvailable() noexcept;

namespace
{

//==============================================================================
// tanh in single precision, computed the way the C library's tanhf does it
// (the classic fdlibm expm1f and tanhf), operation for operation, so that it
// gives the same float for every finite input while it can be inlined and
// overlapped with the neighbouring frames' work.
inline float expm1Float (float x)
{
    constexpr float ln2High = 6.9313812256e-01f;
    constexpr float ln2Low = 9.0580006145e-06f;
    constexpr float invLn2 = 1.4426950216e+00f;
    constexpr float q1 = -3.3333335072e-02f, q2 = 1.5873016091e-03f, q3 = -7.9365076090e-05f,
                    q4 = 4.0082177293e-06f, q5 = -2.0109921195e-07f;

    const auto word = bitsOf (x);
    const bool negative = (word & 0x80000000u) != 0;
    const auto magnitudeBits = word & 0x7fffffffu;
    std::int32_t k = 0;
    float c = 0.0f;

    if (magnitudeBits > 0x3eb17218u) // |x| > ln2 / 2: reduce by k ln2
    {
        float high, low;

        if (magnitudeBits < 0x3f851592u) // and below 1.5 ln2
        {
            high = negative ? x + ln2High : x - ln2High;
            low = negative ? -ln2Low : ln2Low;
            k = negative ? -1 : 1;
        }
        else
        {
            k = (std::int32_t) (invLn2 * x + (negative ? -0.5f : 0.5f));
            const auto t = (float) k;
            high = x - t * ln2High;
            low = t * ln2Low;
        }

        x = high - low;
        c = (high - x) - low;
    }
    else if (magnitudeBits < 0x33000000u) // |x| < 2^-25
    {
        return x;
    }

    const auto halfX = 0.5f * x;
    const auto halfSquare = x * halfX;
    const auto r1 =
        1.0f +
        halfSquare * (q1 + halfSquare * (q2 + halfSquare * (q3 + halfSquare * (q4 + halfSquare * q5))));
    auto t = 3.0f - r1 * halfX;
    auto e = halfSquare * ((r1 - t) / (6.0f - x * t));

    if (k == 0)
        return x - (x * e - halfSquare);

    e = (x * (e - c) - c);
    e -= halfSquare;

    if (k == -1)
        return 0.5f * (x - e) - 0.5f;

    if (k == 1)
        return x < -0.25f ? -2.0f * (e - (x + 0.5f)) : 1.0f + 2.0f * (x - e);

    const auto addToExponent = [k] (float y) { return floatOf (bitsOf (y) + ((std::uint32_t) k << 23)); };

    if (k <= -2 || k > 56)
        return addToExponent (1.0f - (e - x)) - 1.0f;

    if (k < 23)
    {
        t = floatOf (0x3f800000u - (0x1000000u >> k)); // 1 - 2^-k
        return addToExponent (t - (e - x));
    }

    t = floatOf ((std::uint32_t) (0x7f - k) << 23); // 2^-k
    return addToExponent ((x - (e + t)) + 1.0f);
}

inline float tanhFloat (float x)
{
    const auto word = bitsOf (x);
    const auto magnitudeBits = word & 0x7fffffffu;

    if (magnitudeBits >= 0x7f800000u) // infinity or NaN
        return std::tanh (x);

    float z;

    if (magnitudeBits < 0x41b00000u) // |x| < 22
    {
        if (magnitudeBits == 0)
            return x;
        if (magnitudeBits < 0x24000000u) // |x| < 2^-55
            return x * (1.0f + x);

        if (magnitudeBits >= 0x3f800000u) // |x| >= 1
            z = 1.0f - 2.0f / (expm1Float (2.0f * std::fabs (x)) + 2.0f);
        else
        {
            const auto t = expm1Float (-2.0f * std::fabs (x));
            z = -t / (t + 2.0f);
        }
    }
    else
    {
        z = 1.0f;
    }

    return (word & 0x80000000u) != 0 ? -z : z;
}

// The same two functions on a lane type (Float4, or wider where a file
// defines one): every branch is computed and each lane picks its own, so the
// result is the scalar one for every finite input without the mispredicted
// branches that signal-dependent paths cost. (A NaN lane gives +-1.)
template <typename F> F expm1Lanes (F a)
{
    using I = typename F::Int;
    const auto s = [] (float v) { return F::splat (v); };
    const auto word = bitsOf (a);
    const auto magnitudeBits = word & I::splat (0x7fffffff);
    const auto negative = floatsOf (shiftRightSigned<31> (word));
    const auto reduce = floatsOf (greaterThan (magnitudeBits, I::splat (0x3eb17218)));
    const auto near1 = floatsOf (lessThan (magnitudeBits, I::splat (0x3f851592)));
    const auto tiny = floatsOf (lessThan (magnitudeBits, I::splat (0x33000000)));
    const auto ln2High = s (6.9313812256e-01f), ln2Low = s (9.0580006145e-06f);

    const auto highNear = select (negative, a + ln2High, a - ln2High);
    const auto lowNear = select (negative, s (-9.0580006145e-06f), ln2Low);
    const auto kNear = select (bitsOf (negative), I::splat (-1), I::splat (1));
    const auto kFar = truncated (s (1.4426950216e+00f) * a + select (negative, s (-0.5f), s (0.5f)));
    const auto tFar = converted (kFar);
    const auto highFar = a - tFar * ln2High;
    const auto lowFar = tFar * ln2Low;
    const auto high = select (near1, highNear, highFar);
    const auto low = select (near1, lowNear, lowFar);
    const auto reduced = high - low;
    const auto x = select (reduce, reduced, a);
    const auto c = reduce & ((high - reduced) - low);
    const auto k = bitsOf (reduce) & select (bitsOf (near1), kNear, kFar);

    const auto halfX = s (0.5f) * x;
    const auto hs = x * halfX;
    auto r1 = s (-7.9365076090e-05f) + hs * (s (4.0082177293e-06f) + hs * s (-2.0109921195e-07f));
    r1 = s (1.0f) + hs * (s (-3.3333335072e-02f) + hs * (s (1.5873016091e-03f) + hs * r1));
    const auto t = s (3.0f) - r1 * halfX;
    const auto e = hs * ((r1 - t) / (s (6.0f) - x * t));

    const auto resultK0 = x - (x * e - hs);
    const auto e2 = (x * (e - c) - c) - hs;
    const auto resultKm1 = s (0.5f) * (x - e2) - s (0.5f);
    const auto resultKp1 =
        select (lessThan (x, s (-0.25f)), s (-2.0f) * (e2 - (x + s (0.5f))), s (1.0f) + s (2.0f) * (x - e2));
    const auto addToExponent = [k] (F y) { return floatsOf (bitsOf (y) + shiftLeft<23> (k)); };
    const auto resultWide = addToExponent (s (1.0f) - (e2 - x)) - s (1.0f);
    const auto twoToMinusK = floatsOf (shiftLeft<23> (I::splat (0x7f) - k));
    const auto resultMid = addToExponent ((s (1.0f) - twoToMinusK) - (e2 - x));
    const auto resultHigh = addToExponent ((x - (e2 + twoToMinusK)) + s (1.0f));

    const auto isK = [k] (std::int32_t v) { return floatsOf (equal (k, I::splat (v))); };
    const auto wide = floatsOf (lessThan (k, I::splat (-1)) | greaterThan (k, I::splat (56)));
    const auto below23 = floatsOf (lessThan (k, I::splat (23)));
    auto result = select (below23, resultMid, resultHigh);
    result = select (wide, resultWide, result);
    result = select (isK (1), resultKp1, result);
    result = select (isK (-1), resultKm1, result);
    result = select (isK (0), resultK0, result);
    return select (tiny, a, result);
}

template <typename F> F tanhLanes (F x)
{
    using I = typename F::Int;
    const auto s = [] (float v) { return F::splat (v); };
    const auto magnitudeBits = bitsOf (x) & I::splat (0x7fffffff);
    const auto signBit = x & floatsOf (I::splat (std::numeric_limits<std::int32_t>::min()));
    const auto magnitude = floatsOf (magnitudeBits);
    const auto atLeast1 = floatsOf (greaterThan (magnitudeBits, I::splat (0x3f7fffff)));
    const auto t = expm1Lanes (select (atLeast1, s (2.0f) * magnitude, s (-2.0f) * magnitude));
    // one division serves both forms: 1 - 2 / (t + 2) and -t / (t + 2)
    const auto quotient = select (atLeast1, s (2.0f), t ^ s (-0.0f)) / (t + s (2.0f));
    auto z = select (atLeast1, s (1.0f) - quotient, quotient);
    z = select (floatsOf (greaterThan (magnitudeBits, I::splat (0x41afffff))), s (1.0f), z);
    z = z ^ signBit;
    const auto tiny = floatsOf (lessThan (magnitudeBits, I::splat (0x24000000)));
    return select (tiny, x * (s (1.0f) + x), z);
}

// tanh of whole groups of lanes, in place; returns how many values it did.
template <typename F> std::size_t tanhGroupsInPlace (float* values, std::size_t count)
{
    std::size_t i = 0;
    for (; i + F::size <= count; i += F::size)
        tanhLanes (F::load (values + i)).store (values + i);
    return i;
}

// Whether no value is infinite or NaN: an exponent of all ones marks both.
inline bool allFinite (const float* values, int count)
{
    std::uint32_t exponents = 0;
    for (int i = 0; i < count; ++i)
        exponents |= (bitsOf (values[i]) & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    return exponents == 0;
}

//==============================================================================
// tanSmallPair is accurate for 0 <= x <= pi * tanSmallPairMaxFraction. The
// phaser calls it with x = pi * f / sampleRate and checks at compile time that
// its sweep stays inside at the lowest rate.
constexpr double tanSmallPairMaxFraction = 0.125;

inline Pair splatAs (Pair, double x)
{
    return splat (x);
}

// Tangent in double precision over that range: sine and cosine series to the
// 13th and 14th power, below 1e-18 truncation error there. Any lane type
// with splatAs, the same operations in the same order on every lane.
template <typename D> D tanSmallLanes (D x)
{
    const auto k = [&x] (double value) { return splatAs (x, value); };
    const auto z = x * x;
    auto s = k (1.0 / 6227020800.0);
    s = s * z - k (1.0 / 39916800.0);
    s = s * z + k (1.0 / 362880.0);
    s = s * z - k (1.0 / 5040.0);
    s = s * z + k (1.0 / 120.0);
    s = s * z - k (1.0 / 6.0);
    const auto sine = x + (x * z) * s;

    auto c = k (-1.0 / 87178291200.0);
    c = c * z + k (1.0 / 479001600.0);
    c = c * z - k (1.0 / 3628800.0);
    c = c * z + k (1.0 / 40320.0);
    c = c * z - k (1.0 / 720.0);
    c = c * z + k (1.0 / 24.0);
    c = c * z - k (0.5);
    const auto cosine = k (1.0) + z * c;

    return sine / cosine;
}

inline Pair tanSmallPair (Pair x)
{
    return tanSmallLanes (x);
}

// Linear read between two neighbours of a circular line. The index is
// wrapped once more because a position a hair below zero plus the length can
// round up to the length.
inline float readInterpolated (const std::vector<float>& line, double position)
{
    const auto length = line.size();

    if (position < 0.0)
        position += (double) length;

    // through a signed integer: a cheaper conversion, and every line is far
    // shorter than 2^31
    auto index = static_cast<std::size_t> (static_cast<std::int32_t> (position));
    const auto fraction = static_cast<float> (position - (double) index);

    if (index >= length)
        index -= length;

    const auto next = index + 1 < length ? index + 1 : 0;
    return line[index] + (line[next] - line[index]) * fraction;
}

// Signs of the 8 x 8 Hadamard matrix (Sylvester's construction): entry (j, k)
// is -1 where j & k has an odd number of bits. The matrix is symmetric.
constexpr std::array<std::array<float, 8>, 8> makeHadamardSigns()
{
    std::array<std::array<float, 8>, 8> signs{};

    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k)
        {
            int bits = j & k, parity = 0;

            for (; bits != 0; bits >>= 1)
                parity ^= bits & 1;

            signs[(std::size_t) j][(std::size_t) k] = parity != 0 ? -1.0f : 1.0f;
        }

    return signs;
}

constexpr auto hadamardSigns = makeHadamardSigns();

} // namespace
} // namespace vorl
