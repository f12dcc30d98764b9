#pragma once

// Eight float lanes for the files built with -mavx2, and only for them:
// everything here has internal linkage, so no AVX2 code can stand in for
// another file's copy. No fused multiply-adds: every product and sum rounds
// as in the scalar code.

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

namespace vorl
{
namespace
{

struct Int8
{
    __m256i v;
    static Int8 splat (std::int32_t x) { return {_mm256_set1_epi32 (x)}; }
};

struct Float8
{
    using Int = Int8;
    static constexpr int size = 8;
    __m256 v;

    static Float8 splat (float x) { return {_mm256_set1_ps (x)}; }
    static Float8 load (const float* p) { return {_mm256_loadu_ps (p)}; }
    void store (float* p) const { _mm256_storeu_ps (p, v); }
    template <int lane> Float8 broadcast() const
    {
        return {_mm256_permutevar8x32_ps (v, _mm256_set1_epi32 (lane))};
    }
};

// Four lanes of double precision.
struct Double4
{
    __m256d v;
};

inline Double4 splatAs (Double4, double x)
{
    return {_mm256_set1_pd (x)};
}

// Float8 and Double4 hold the compiler's own vector types, whose operators
// are one IEEE operation per lane (the intrinsics are defined as them), so one
// definition serves both.
template <typename Lanes>
constexpr bool isFloatLanes = std::is_same_v<Lanes, Float8> || std::is_same_v<Lanes, Double4>;
template <typename Lanes> using FloatLanes = std::enable_if_t<isFloatLanes<Lanes>, Lanes>;

template <typename Lanes> FloatLanes<Lanes> operator+ (Lanes a, Lanes b)
{
    return {a.v + b.v};
}
template <typename Lanes> FloatLanes<Lanes> operator- (Lanes a, Lanes b)
{
    return {a.v - b.v};
}
template <typename Lanes> FloatLanes<Lanes> operator* (Lanes a, Lanes b)
{
    return {a.v * b.v};
}
template <typename Lanes> FloatLanes<Lanes> operator/ (Lanes a, Lanes b)
{
    return {a.v / b.v};
}

inline Float8 operator& (Float8 a, Float8 b)
{
    return {_mm256_and_ps (a.v, b.v)};
}
inline Float8 operator^ (Float8 a, Float8 b)
{
    return {_mm256_xor_ps (a.v, b.v)};
}
inline Float8 lessThan (Float8 a, Float8 b)
{
    return {_mm256_cmp_ps (a.v, b.v, _CMP_LT_OS)};
}
inline Float8 select (Float8 mask, Float8 a, Float8 b)
{
    return {_mm256_blendv_ps (b.v, a.v, mask.v)};
}

inline Int8 operator+ (Int8 a, Int8 b)
{
    return {_mm256_add_epi32 (a.v, b.v)};
}
inline Int8 operator- (Int8 a, Int8 b)
{
    return {_mm256_sub_epi32 (a.v, b.v)};
}
inline Int8 operator& (Int8 a, Int8 b)
{
    return {_mm256_and_si256 (a.v, b.v)};
}
inline Int8 operator| (Int8 a, Int8 b)
{
    return {_mm256_or_si256 (a.v, b.v)};
}
inline Int8 greaterThan (Int8 a, Int8 b)
{
    return {_mm256_cmpgt_epi32 (a.v, b.v)};
}
inline Int8 lessThan (Int8 a, Int8 b)
{
    return {_mm256_cmpgt_epi32 (b.v, a.v)};
}
inline Int8 equal (Int8 a, Int8 b)
{
    return {_mm256_cmpeq_epi32 (a.v, b.v)};
}
inline Int8 select (Int8 mask, Int8 a, Int8 b)
{
    return {_mm256_castps_si256 (_mm256_blendv_ps (_mm256_castsi256_ps (b.v), _mm256_castsi256_ps (a.v),
                                                   _mm256_castsi256_ps (mask.v)))};
}
template <int bits> Int8 shiftLeft (Int8 a)
{
    return {_mm256_slli_epi32 (a.v, bits)};
}
template <int bits> Int8 shiftRightSigned (Int8 a)
{
    return {_mm256_srai_epi32 (a.v, bits)};
}

inline Int8 bitsOf (Float8 a)
{
    return {_mm256_castps_si256 (a.v)};
}
inline Float8 floatsOf (Int8 a)
{
    return {_mm256_castsi256_ps (a.v)};
}
inline Int8 truncated (Float8 a)
{
    return {_mm256_cvttps_epi32 (a.v)};
}
inline Float8 converted (Int8 a)
{
    return {_mm256_cvtepi32_ps (a.v)};
}

} // namespace
} // namespace vorl
