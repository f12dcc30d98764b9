/*
 * Wraps SSE2 registers, or plain arrays where SSE2 is absent or refused, behind one set of value
 * types and free functions, so that kernels are written once as ordinary arithmetic. Branches
 * become data: a comparison yields a mask of all ones or all zeros per lane, and select uses it to
 * choose between two results that were both computed. Bit-level work moves from Float4 to Int4
 * through bitsOf and back through floatsOf, without changing a bit. The two forms must offer the
 * same functions with the same lane order, so a change to one needs its match in the other.
 */
#pragma once

// Small vector types for the effect chain: two doubles (one per channel) and
// four floats with four 32-bit integers beside them. Every operation is one
// IEEE operation per lane, so the SSE2 form and the portable form compute the
// same bits; VORL_PORTABLE_LANES forces the portable form on any processor,
// so that it is built and tested too.
//
// Everything here has internal linkage: a file compiled for a wider
// instruction set may include it without its copies replacing anyone else's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(VORL_PORTABLE_LANES)
#define VORL_LANES_SSE2 1
#include <emmintrin.h>
#else
// Defined as 0 rather than left undefined, so the macro has a value in either case and can be
// tested with #if.
#define VORL_LANES_SSE2 0
#endif

namespace vorl
{
namespace
{

inline std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    // Copying the bytes reads the representation without breaking the aliasing rules, as a pointer
    // cast would. For example, 1.0f gives 0x3f800000.
    std::memcpy (&u, &x, sizeof (u));
    return u;
}

inline float floatOf (std::uint32_t u)
{
    float x;
    std::memcpy (&x, &u, sizeof (x));
    return x;
}

#if VORL_LANES_SSE2

// Two lanes of double precision, left and right.
struct Pair
{
    __m128d v;
};

inline Pair pairOf (double left, double right)
{
    // The intrinsic takes the high lane first, hence the swapped arguments: left ends up in lane
    // 0, where leftOf reads it.
    return {_mm_set_pd (right, left)};
}
inline Pair splat (double x)
{
    return {_mm_set1_pd (x)};
}
inline Pair operator+ (Pair a, Pair b)
{
    return {_mm_add_pd (a.v, b.v)};
}
inline Pair operator- (Pair a, Pair b)
{
    return {_mm_sub_pd (a.v, b.v)};
}
inline Pair operator* (Pair a, Pair b)
{
    return {_mm_mul_pd (a.v, b.v)};
}
inline Pair operator/ (Pair a, Pair b)
{
    return {_mm_div_pd (a.v, b.v)};
}
inline double leftOf (Pair a)
{
    return _mm_cvtsd_f64 (a.v);
}
inline double rightOf (Pair a)
{
    // Only lane 0 can be extracted directly, so the high lane is first copied down into it.
    return _mm_cvtsd_f64 (_mm_unpackhi_pd (a.v, a.v));
}

// Four signed 32-bit lanes. They hold float bit patterns, integer values or masks, and nothing in
// the type tells which, so the caller has to keep track.
struct Int4
{
    __m128i v;
    static Int4 splat (std::int32_t x) { return {_mm_set1_epi32 (x)}; }
};

// Four floats. Templates such as tanhLanes rely on Int, size, splat, load and store, so a wider
// lane type has to provide the same names.
struct Float4
{
    using Int = Int4;
    static constexpr int size = 4;
    __m128 v;

    static Float4 splat (float x) { return {_mm_set1_ps (x)}; }
    static Float4 of (float a, float b, float c, float d) { return {_mm_setr_ps (a, b, c, d)}; }
    // The unaligned load is required: tanhGroupsInPlace starts wherever the previous groups ended,
    // which need not be a multiple of 16 bytes. The store below is unaligned for the same reason.
    static Float4 load (const float* p) { return {_mm_loadu_ps (p)}; }
    void store (float* p) const { _mm_storeu_ps (p, v); }
    // The lane is a template argument because the shuffle needs its pattern as a compile-time
    // constant.
    template <int lane> Float4 broadcast() const
    {
        return {_mm_shuffle_ps (v, v, _MM_SHUFFLE (lane, lane, lane, lane))};
    }
};

inline Float4 operator+ (Float4 a, Float4 b)
{
    return {_mm_add_ps (a.v, b.v)};
}
inline Float4 operator- (Float4 a, Float4 b)
{
    return {_mm_sub_ps (a.v, b.v)};
}
inline Float4 operator* (Float4 a, Float4 b)
{
    return {_mm_mul_ps (a.v, b.v)};
}
inline Float4 operator/ (Float4 a, Float4 b)
{
    return {_mm_div_ps (a.v, b.v)};
}
// With a mask as one operand this keeps a lane or turns it into +0.0; expm1Lanes uses that to drop
// its correction term where no reduction took place.
inline Float4 operator& (Float4 a, Float4 b)
{
    return {_mm_and_ps (a.v, b.v)};
}
inline Float4 operator| (Float4 a, Float4 b)
{
    return {_mm_or_ps (a.v, b.v)};
}
// Flips the bits set in b. With -0.0f in b, which is the sign bit alone, it negates a lane, zeros
// included.
inline Float4 operator^ (Float4 a, Float4 b)
{
    return {_mm_xor_ps (a.v, b.v)};
}
// A lane holding NaN compares false and gives a zero mask, so select then takes its second value.
inline Float4 lessThan (Float4 a, Float4 b)
{
    return {_mm_cmplt_ps (a.v, b.v)};
}
inline Float4 greaterThan (Float4 a, Float4 b)
{
    return {_mm_cmpgt_ps (a.v, b.v)};
}
// Merges bit by bit, so each mask lane has to be all ones or all zeros; a partly set lane would
// mix the bits of a and b.
inline Float4 select (Float4 mask, Float4 a, Float4 b)
{
    return {_mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v))};
}

inline Int4 operator+ (Int4 a, Int4 b)
{
    return {_mm_add_epi32 (a.v, b.v)};
}
inline Int4 operator- (Int4 a, Int4 b)
{
    return {_mm_sub_epi32 (a.v, b.v)};
}
inline Int4 operator& (Int4 a, Int4 b)
{
    return {_mm_and_si128 (a.v, b.v)};
}
inline Int4 operator| (Int4 a, Int4 b)
{
    return {_mm_or_si128 (a.v, b.v)};
}
// The comparison is signed. Float bit patterns order correctly here only once their sign bit is
// cleared, as the tanh kernels do first.
inline Int4 lessThan (Int4 a, Int4 b)
{
    return {_mm_cmplt_epi32 (a.v, b.v)};
}
inline Int4 greaterThan (Int4 a, Int4 b)
{
    return {_mm_cmpgt_epi32 (a.v, b.v)};
}
inline Int4 equal (Int4 a, Int4 b)
{
    return {_mm_cmpeq_epi32 (a.v, b.v)};
}
inline Int4 select (Int4 mask, Int4 a, Int4 b)
{
    return {_mm_or_si128 (_mm_and_si128 (mask.v, a.v), _mm_andnot_si128 (mask.v, b.v))};
}
// With 23 bits this lines an integer up with a float's exponent: k = 3 becomes 0x01800000, and
// adding that to the bits of 1.0f gives 0x41000000, which is 8.0f.
template <int bits> Int4 shiftLeft (Int4 a)
{
    return {_mm_slli_epi32 (a.v, bits)};
}
// Copies of the sign bit fill from the left, so a shift by 31 spreads the sign into a full mask:
// -1 for a negative lane, 0 otherwise.
template <int bits> Int4 shiftRightSigned (Int4 a)
{
    return {_mm_srai_epi32 (a.v, bits)};
}

inline Int4 bitsOf (Float4 a)
{
    return {_mm_castps_si128 (a.v)};
}
inline Float4 floatsOf (Int4 a)
{
    return {_mm_castsi128_ps (a.v)};
}
// Converts the value, where bitsOf keeps the pattern: 2.7f becomes 2 and -2.7f becomes -2,
// whatever the current rounding mode.
inline Int4 truncated (Float4 a)
{
    return {_mm_cvttps_epi32 (a.v)};
}
inline Float4 converted (Int4 a)
{
    return {_mm_cvtepi32_ps (a.v)};
}
// Lanes 0 and 1 of a, then lanes 0 and 1 of b; and the same of lanes 2 and 3.
inline Float4 lowHalves (Float4 a, Float4 b)
{
    return {_mm_movelh_ps (a.v, b.v)};
}
inline Float4 highHalves (Float4 a, Float4 b)
{
    // The intrinsic puts its second operand's upper half into the low lanes, so b goes first to
    // get a2, a3, b2, b3.
    return {_mm_movehl_ps (b.v, a.v)};
}

#else

// Portable counterpart of the register pair. Code outside this header has to go through pairOf,
// leftOf and rightOf, since the members differ between the two forms.
struct Pair
{
    double l, r;
};

inline Pair pairOf (double left, double right)
{
    return {left, right};
}
inline Pair splat (double x)
{
    return {x, x};
}
inline Pair operator+ (Pair a, Pair b)
{
    return {a.l + b.l, a.r + b.r};
}
inline Pair operator- (Pair a, Pair b)
{
    return {a.l - b.l, a.r - b.r};
}
inline Pair operator* (Pair a, Pair b)
{
    return {a.l * b.l, a.r * b.r};
}
inline Pair operator/ (Pair a, Pair b)
{
    return {a.l / b.l, a.r / b.r};
}
inline double leftOf (Pair a)
{
    return a.l;
}
inline double rightOf (Pair a)
{
    return a.r;
}

struct Int4
{
    std::array<std::int32_t, 4> v;
    static Int4 splat (std::int32_t x) { return {{x, x, x, x}}; }
};

struct Float4
{
    using Int = Int4;
    static constexpr int size = 4;
    std::array<float, 4> v;

    static Float4 splat (float x) { return {{x, x, x, x}}; }
    static Float4 of (float a, float b, float c, float d) { return {{a, b, c, d}}; }
    static Float4 load (const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    void store (float* p) const { std::memcpy (p, v.data(), sizeof (v)); }
    template <int lane> Float4 broadcast() const { return splat (v[lane]); }
};

// Applies operation to matching lanes. It serves Float4 and Int4 alike, since both keep their
// lanes in an array named v, and it writes every lane of the result, which starts uninitialised.
template <typename Lanes, typename Operation> Lanes eachLane (Lanes a, Lanes b, Operation operation)
{
    Lanes result;
    for (std::size_t i = 0; i < a.v.size(); ++i)
        result.v[i] = operation (a.v[i], b.v[i]);
    return result;
}

// Bitwise operations on floats go through their bit patterns, as the
// processor's own do.
template <typename Operation> Float4 eachLaneBits (Float4 a, Float4 b, Operation operation)
{
    return eachLane (a, b,
                     [operation] (float x, float y) { return floatOf (operation (bitsOf (x), bitsOf (y))); });
}

// All ones is a NaN when read as a float, so a mask is only good for bitwise operations and
// select; arithmetic on it, or comparing it with ==, would not work.
inline float maskOf (bool condition)
{
    return floatOf (condition ? 0xffffffffu : 0u);
}
inline std::int32_t intMaskOf (bool condition)
{
    return condition ? -1 : 0;
}

inline Float4 operator+ (Float4 a, Float4 b)
{
    return eachLane (a, b, [] (float x, float y) { return x + y; });
}
inline Float4 operator- (Float4 a, Float4 b)
{
    return eachLane (a, b, [] (float x, float y) { return x - y; });
}
inline Float4 operator* (Float4 a, Float4 b)
{
    return eachLane (a, b, [] (float x, float y) { return x * y; });
}
inline Float4 operator/ (Float4 a, Float4 b)
{
    return eachLane (a, b, [] (float x, float y) { return x / y; });
}
inline Float4 operator& (Float4 a, Float4 b)
{
    return eachLaneBits (a, b, [] (std::uint32_t x, std::uint32_t y) { return x & y; });
}
inline Float4 operator| (Float4 a, Float4 b)
{
    return eachLaneBits (a, b, [] (std::uint32_t x, std::uint32_t y) { return x | y; });
}
inline Float4 operator^ (Float4 a, Float4 b)
{
    return eachLaneBits (a, b, [] (std::uint32_t x, std::uint32_t y) { return x ^ y; });
}
inline Float4 lessThan (Float4 a, Float4 b)
{
    return eachLane (a, b, [] (float x, float y) { return maskOf (x < y); });
}
inline Float4 greaterThan (Float4 a, Float4 b)
{
    return eachLane (a, b, [] (float x, float y) { return maskOf (x > y); });
}
inline Float4 select (Float4 mask, Float4 a, Float4 b)
{
    Float4 result;
    // The test is on the bits, because a true mask is a NaN and not a number to compare. Any set
    // bit picks the whole lane from a, which matches the SSE2 merge for full masks only.
    for (std::size_t i = 0; i < 4; ++i)
        result.v[i] = bitsOf (mask.v[i]) != 0 ? a.v[i] : b.v[i];
    return result;
}

// Integer sums wrap as the processor's do, without signed overflow.
inline Int4 operator+ (Int4 a, Int4 b)
{
    return eachLane (a, b,
                     [] (std::int32_t x, std::int32_t y)
                     { return (std::int32_t) ((std::uint32_t) x + (std::uint32_t) y); });
}
inline Int4 operator- (Int4 a, Int4 b)
{
    return eachLane (a, b,
                     [] (std::int32_t x, std::int32_t y)
                     { return (std::int32_t) ((std::uint32_t) x - (std::uint32_t) y); });
}
inline Int4 operator& (Int4 a, Int4 b)
{
    return eachLane (a, b, [] (std::int32_t x, std::int32_t y) { return x & y; });
}
inline Int4 operator| (Int4 a, Int4 b)
{
    return eachLane (a, b, [] (std::int32_t x, std::int32_t y) { return x | y; });
}
inline Int4 lessThan (Int4 a, Int4 b)
{
    return eachLane (a, b, [] (std::int32_t x, std::int32_t y) { return intMaskOf (x < y); });
}
inline Int4 greaterThan (Int4 a, Int4 b)
{
    return eachLane (a, b, [] (std::int32_t x, std::int32_t y) { return intMaskOf (x > y); });
}
inline Int4 equal (Int4 a, Int4 b)
{
    return eachLane (a, b, [] (std::int32_t x, std::int32_t y) { return intMaskOf (x == y); });
}
inline Int4 select (Int4 mask, Int4 a, Int4 b)
{
    Int4 result;
    for (std::size_t i = 0; i < 4; ++i)
        result.v[i] = mask.v[i] != 0 ? a.v[i] : b.v[i];
    return result;
}
template <int bits> Int4 shiftLeft (Int4 a)
{
    Int4 result;
    // Shifting as unsigned drops the bits that leave the top, with no signed overflow for negative
    // lanes.
    for (std::size_t i = 0; i < 4; ++i)
        result.v[i] = (std::int32_t) ((std::uint32_t) a.v[i] << bits);
    return result;
}
template <int bits> Int4 shiftRightSigned (Int4 a)
{
    Int4 result;
    // Shifts only non-negative values, so the result does not rest on how the compiler shifts
    // negative ones. For -8 by 1: ~(-8) is 7, 7 >> 1 is 3, and ~3 is -4.
    for (std::size_t i = 0; i < 4; ++i)
        result.v[i] = a.v[i] < 0 ? ~(~a.v[i] >> bits) : a.v[i] >> bits;
    return result;
}

inline Int4 bitsOf (Float4 a)
{
    Int4 result;
    std::memcpy (result.v.data(), a.v.data(), sizeof (result.v));
    return result;
}
inline Float4 floatsOf (Int4 a)
{
    Float4 result;
    std::memcpy (result.v.data(), a.v.data(), sizeof (result.v));
    return result;
}
// Truncation towards zero; a value out of range (or NaN) gives the
// processor's "integer indefinite", the lowest int, instead of undefined
// behaviour.
inline Int4 truncated (Float4 a)
{
    Int4 result;
    // The lower bound is the next float below -2^31, so the strict comparison still admits -2^31
    // itself, while 2^31 does not fit and is excluded. NaN fails both comparisons and takes the
    // fallback.
    for (std::size_t i = 0; i < 4; ++i)
        result.v[i] = (a.v[i] > -2147483904.0f && a.v[i] < 2147483648.0f) ? (std::int32_t) a.v[i]
                                                                          : (std::int32_t) 0x80000000u;
    return result;
}
inline Float4 converted (Int4 a)
{
    Float4 result;
    // Magnitudes above 2^24 may not fit a float exactly and are rounded.
    for (std::size_t i = 0; i < 4; ++i)
        result.v[i] = (float) a.v[i];
    return result;
}
inline Float4 lowHalves (Float4 a, Float4 b)
{
    return Float4::of (a.v[0], a.v[1], b.v[0], b.v[1]);
}
inline Float4 highHalves (Float4 a, Float4 b)
{
    return Float4::of (a.v[2], a.v[3], b.v[2], b.v[3]);
}

#endif

// The first count (at most four) values, the rest zero, and their way back:
// lets the last, partial group of a run take the same code as the others.
inline Float4 loadPartial (const float* p, std::size_t count)
{
    // Load reads four floats whatever count is, so the short run is copied here first and nothing
    // past p + count is read. With count 3 the lanes are p[0], p[1], p[2], 0. A count above four
    // would overrun this array.
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy (lanes, p, count * sizeof (float));
    return Float4::load (lanes);
}

inline void storePartial (Float4 values, float* p, std::size_t count)
{
    float lanes[4];
    values.store (lanes);
    // Only count values go back, so whatever follows them in memory stays as it was; the results
    // in the padding lanes are dropped.
    std::memcpy (p, lanes, count * sizeof (float));
}

} // namespace
} // namespace vorl
