#include "effects/Effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
#include <immintrin.h>
#define VORL_HAVE_AVX2_PATH 1
#else
#define VORL_HAVE_AVX2_PATH 0
#endif

namespace vorl
{

namespace
{

// Nominal lengths in seconds. The allocated lengths (truncated, plus one)
// are what the room gains and the delay limit are computed from.
constexpr std::array<double, Effects::numRoomLines> roomLineSeconds{0.0311, 0.0373, 0.0419, 0.0437,
                                                                    0.0479, 0.0533, 0.0593, 0.0677};
constexpr std::array<double, Effects::numDiffusers> diffuserSeconds{0.0047, 0.0073, 0.0113, 0.0179};

constexpr double delayLineSeconds = 1.1;
constexpr double chorusLineSeconds = 0.05;

constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 384000.0;
constexpr double fallbackSampleRate = 48000.0;

constexpr float maxCutoff = 20000.0f;
constexpr float defaultRoomTime = 1.8f;
constexpr float neutralRoomTone = 0.5f;
constexpr float initialLineGain = 0.7f;

constexpr double pi = 3.14159265359;
constexpr double twoPi = 6.28318530718;
constexpr double lfoHz = 0.35;

constexpr float diffuserCoefficient = 0.65f;
constexpr float roomInputGain = 0.18f;
constexpr float roomTapGain = 0.35f;
constexpr float hadamardScale = 0.353553385f; // 1 / sqrt (8) as a float: keeps the mix orthonormal
constexpr std::array<float, Effects::numRoomLines> roomInputSign{1.0f, 1.0f, -1.0f, -1.0f,
                                                                 1.0f, 1.0f, -1.0f, -1.0f};

constexpr std::array<std::array<float, Effects::numRoomLines>, Effects::numRoomLines> makeHadamardSigns()
{
    std::array<std::array<float, Effects::numRoomLines>, Effects::numRoomLines> signs{};

    for (int j = 0; j < Effects::numRoomLines; ++j)
        for (int k = 0; k < Effects::numRoomLines; ++k)
        {
            int bits = j & k, parity = 0;

            for (; bits != 0; bits >>= 1)
                parity ^= bits & 1;

            signs[(std::size_t) j][(std::size_t) k] = parity != 0 ? -1.0f : 1.0f;
        }

    return signs;
}

constexpr auto hadamardSigns = makeHadamardSigns();

// The matrix is symmetric; the column view reads better where a whole column
// scales one line output.
constexpr auto hadamardSignsByColumn = hadamardSigns;

std::size_t lengthFor (double sr, double seconds, std::size_t extra)
{
    return static_cast<std::size_t> (sr * seconds) + extra;
}

// Any value that is not finite takes the fallback.
float clampOr (float value, float low, float high, float fallback)
{
    return std::isfinite (value) ? std::clamp (value, low, high) : fallback;
}

// NaN fails every comparison and would slip through std::clamp into the
// smoothers, where it would stay for good; an infinite amount clamps as usual.
float clampAmount (float value)
{
    return std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 1.0f);
}

// Linear read between two neighbours. The index is wrapped once more because
// a position a hair below zero plus the length can round up to the length.
float readInterpolated (const std::vector<float>& line, double position)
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

float smoothTowards (float value, float target, float coefficient)
{
    return value + (target - value) * coefficient;
}

//==============================================================================
// Two lanes of double precision, one per channel. SSE2 where the target has
// it (always on x86-64), plain doubles elsewhere; both run the same
// operations in the same order, so they give the same results.
#if defined(__SSE2__)
struct Pair
{
    __m128d v;
};

inline Pair pairOf (double left, double right) { return {_mm_set_pd (right, left)}; }
inline Pair splat (double x) { return {_mm_set1_pd (x)}; }
inline Pair operator+ (Pair a, Pair b) { return {_mm_add_pd (a.v, b.v)}; }
inline Pair operator- (Pair a, Pair b) { return {_mm_sub_pd (a.v, b.v)}; }
inline Pair operator* (Pair a, Pair b) { return {_mm_mul_pd (a.v, b.v)}; }
inline Pair operator/ (Pair a, Pair b) { return {_mm_div_pd (a.v, b.v)}; }
inline double leftOf (Pair a) { return _mm_cvtsd_f64 (a.v); }
inline double rightOf (Pair a) { return _mm_cvtsd_f64 (_mm_unpackhi_pd (a.v, a.v)); }

#else
struct Pair
{
    double l, r;
};

inline Pair pairOf (double left, double right) { return {left, right}; }
inline Pair splat (double x) { return {x, x}; }
inline Pair operator+ (Pair a, Pair b) { return {a.l + b.l, a.r + b.r}; }
inline Pair operator- (Pair a, Pair b) { return {a.l - b.l, a.r - b.r}; }
inline Pair operator* (Pair a, Pair b) { return {a.l * b.l, a.r * b.r}; }
inline Pair operator/ (Pair a, Pair b) { return {a.l / b.l, a.r / b.r}; }
inline double leftOf (Pair a) { return a.l; }
inline double rightOf (Pair a) { return a.r; }
#endif

//==============================================================================
// tanh in single precision, computed the way the C library's tanhf does it
// (the classic fdlibm expm1f and tanhf), operation for operation, so that it
// gives the same float for every input while it can be inlined and
// overlapped with the neighbouring frames' work. Checked against tanhf for
// every float below 30 in magnitude.
inline std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof (u));
    return u;
}

inline float floatOf (std::uint32_t u)
{
    float x;
    std::memcpy (&x, &u, sizeof (x));
    return x;
}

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
    const auto r1 = 1.0f + halfSquare * (q1 + halfSquare * (q2 + halfSquare * (q3 + halfSquare * (q4 + halfSquare * q5))));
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

#if defined(__SSE2__)
// The same two functions on four floats at once: every branch is computed
// and the lanes pick their own, so the result is the scalar one for every
// input (checked for every float below 32 in magnitude) without the
// mispredicted branches that signal-dependent paths cost.
inline __m128 select4 (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }
inline __m128i selecti4 (__m128i mask, __m128i a, __m128i b) { return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b)); }
inline __m128 addToExponent4 (__m128 y, __m128i k) { return _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (y), _mm_slli_epi32 (k, 23))); }
inline __m128 expm1Float4 (__m128 a)
{
    const auto ps = [] (float v) { return _mm_set1_ps (v); };
    const auto word = _mm_castps_si128 (a);
    const auto magnitudeBits = _mm_and_si128 (word, _mm_set1_epi32 (0x7fffffff));
    const auto negative = _mm_castsi128_ps (_mm_srai_epi32 (word, 31));
    const auto reduce = _mm_castsi128_ps (_mm_cmpgt_epi32 (magnitudeBits, _mm_set1_epi32 (0x3eb17218)));
    const auto near1 = _mm_castsi128_ps (_mm_cmplt_epi32 (magnitudeBits, _mm_set1_epi32 (0x3f851592)));
    const auto tiny = _mm_castsi128_ps (_mm_cmplt_epi32 (magnitudeBits, _mm_set1_epi32 (0x33000000)));
    const auto ln2High = ps (6.9313812256e-01f), ln2Low = ps (9.0580006145e-06f);

    const auto highNear = select4 (negative, _mm_add_ps (a, ln2High), _mm_sub_ps (a, ln2High));
    const auto lowNear = select4 (negative, ps (-9.0580006145e-06f), ln2Low);
    const auto kNear = selecti4 (_mm_castps_si128 (negative), _mm_set1_epi32 (-1), _mm_set1_epi32 (1));
    const auto kFar = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (ps (1.4426950216e+00f), a), select4 (negative, ps (-0.5f), ps (0.5f))));
    const auto tFar = _mm_cvtepi32_ps (kFar);
    const auto highFar = _mm_sub_ps (a, _mm_mul_ps (tFar, ln2High));
    const auto lowFar = _mm_mul_ps (tFar, ln2Low);
    const auto high = select4 (near1, highNear, highFar);
    const auto low = select4 (near1, lowNear, lowFar);
    const auto reduced = _mm_sub_ps (high, low);
    const auto x = select4 (reduce, reduced, a);
    const auto c = _mm_and_ps (reduce, _mm_sub_ps (_mm_sub_ps (high, reduced), low));
    const auto k = _mm_and_si128 (_mm_castps_si128 (reduce), selecti4 (_mm_castps_si128 (near1), kNear, kFar));

    const auto halfX = _mm_mul_ps (ps (0.5f), x);
    const auto hs = _mm_mul_ps (x, halfX);
    auto r1 = _mm_add_ps (ps (-7.9365076090e-05f), _mm_mul_ps (hs, _mm_add_ps (ps (4.0082177293e-06f), _mm_mul_ps (hs, ps (-2.0109921195e-07f)))));
    r1 = _mm_add_ps (ps (1.0f), _mm_mul_ps (hs, _mm_add_ps (ps (-3.3333335072e-02f), _mm_mul_ps (hs, _mm_add_ps (ps (1.5873016091e-03f), _mm_mul_ps (hs, r1))))));
    const auto t = _mm_sub_ps (ps (3.0f), _mm_mul_ps (r1, halfX));
    const auto e = _mm_mul_ps (hs, _mm_div_ps (_mm_sub_ps (r1, t), _mm_sub_ps (ps (6.0f), _mm_mul_ps (x, t))));

    const auto resultK0 = _mm_sub_ps (x, _mm_sub_ps (_mm_mul_ps (x, e), hs));
    const auto e2 = _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (x, _mm_sub_ps (e, c)), c), hs);
    const auto resultKm1 = _mm_sub_ps (_mm_mul_ps (ps (0.5f), _mm_sub_ps (x, e2)), ps (0.5f));
    const auto resultKp1 = select4 (_mm_cmplt_ps (x, ps (-0.25f)),
                                    _mm_mul_ps (ps (-2.0f), _mm_sub_ps (e2, _mm_add_ps (x, ps (0.5f)))),
                                    _mm_add_ps (ps (1.0f), _mm_mul_ps (ps (2.0f), _mm_sub_ps (x, e2))));
    const auto resultWide = _mm_sub_ps (addToExponent4 (_mm_sub_ps (ps (1.0f), _mm_sub_ps (e2, x)), k), ps (1.0f));
    const auto twoToMinusK = _mm_castsi128_ps (_mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (0x7f), k), 23));
    const auto resultMid = addToExponent4 (_mm_sub_ps (_mm_sub_ps (ps (1.0f), twoToMinusK), _mm_sub_ps (e2, x)), k);
    const auto resultHigh = addToExponent4 (_mm_add_ps (_mm_sub_ps (x, _mm_add_ps (e2, twoToMinusK)), ps (1.0f)), k);

    const auto isK = [k] (int v) { return _mm_castsi128_ps (_mm_cmpeq_epi32 (k, _mm_set1_epi32 (v))); };
    const auto wide = _mm_castsi128_ps (_mm_or_si128 (_mm_cmplt_epi32 (k, _mm_set1_epi32 (-1)), _mm_cmpgt_epi32 (k, _mm_set1_epi32 (56))));
    const auto below23 = _mm_castsi128_ps (_mm_cmplt_epi32 (k, _mm_set1_epi32 (23)));
    auto result = select4 (below23, resultMid, resultHigh);
    result = select4 (wide, resultWide, result);
    result = select4 (isK (1), resultKp1, result);
    result = select4 (isK (-1), resultKm1, result);
    result = select4 (isK (0), resultK0, result);
    return select4 (tiny, a, result);
}
inline __m128 tanhFloat4 (__m128 x)
{
    const auto ps = [] (float v) { return _mm_set1_ps (v); };
    const auto word = _mm_castps_si128 (x);
    const auto magnitudeBits = _mm_and_si128 (word, _mm_set1_epi32 (0x7fffffff));
    const auto signBit = _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 ((int) 0x80000000u)));
    const auto magnitude = _mm_castsi128_ps (magnitudeBits);
    const auto atLeast1 = _mm_castsi128_ps (_mm_cmpgt_epi32 (magnitudeBits, _mm_set1_epi32 (0x3f7fffff)));
    const auto argument = select4 (atLeast1, _mm_mul_ps (ps (2.0f), magnitude), _mm_mul_ps (ps (-2.0f), magnitude));
    const auto t = expm1Float4 (argument);
    const auto tPlus2 = _mm_add_ps (t, ps (2.0f));
    // one division serves both forms: 1 - 2 / (t + 2) and -t / (t + 2)
    const auto quotient = _mm_div_ps (select4 (atLeast1, ps (2.0f), _mm_xor_ps (t, ps (-0.0f))), tPlus2);
    auto z = select4 (atLeast1, _mm_sub_ps (ps (1.0f), quotient), quotient);
    z = select4 (_mm_castsi128_ps (_mm_cmpgt_epi32 (magnitudeBits, _mm_set1_epi32 (0x41afffff))), ps (1.0f), z);
    z = _mm_xor_ps (z, signBit);
    const auto tiny = _mm_castsi128_ps (_mm_cmplt_epi32 (magnitudeBits, _mm_set1_epi32 (0x24000000)));
    return select4 (tiny, _mm_mul_ps (x, _mm_add_ps (ps (1.0f), x)), z);
}
#endif

#if VORL_HAVE_AVX2_PATH
// The same again on eight floats, for processors with AVX2 (no fused
// multiply-adds: every product and sum rounds as in the scalar code).
#pragma GCC push_options
#pragma GCC target("avx2")
inline __m256 splat8 (float v) { return _mm256_set1_ps (v); }
inline __m256 equals8 (__m256i k, int v) { return _mm256_castsi256_ps (_mm256_cmpeq_epi32 (k, _mm256_set1_epi32 (v))); }
inline __m256 select8 (__m256 mask, __m256 a, __m256 b) { return _mm256_blendv_ps (b, a, mask); }
inline __m256i selecti8 (__m256i mask, __m256i a, __m256i b) { return _mm256_castps_si256 (_mm256_blendv_ps (_mm256_castsi256_ps (b), _mm256_castsi256_ps (a), _mm256_castsi256_ps (mask))); }
inline __m256 addToExponent8 (__m256 y, __m256i k) { return _mm256_castsi256_ps (_mm256_add_epi32 (_mm256_castps_si256 (y), _mm256_slli_epi32 (k, 23))); }
inline __m256 expm1Float8 (__m256 a)
{
    const auto word = _mm256_castps_si256 (a);
    const auto magnitudeBits = _mm256_and_si256 (word, _mm256_set1_epi32 (0x7fffffff));
    const auto negative = _mm256_castsi256_ps (_mm256_srai_epi32 (word, 31));
    const auto reduce = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (magnitudeBits, _mm256_set1_epi32 (0x3eb17218)));
    const auto near1 = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (0x3f851592), magnitudeBits));
    const auto tiny = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (0x33000000), magnitudeBits));
    const auto ln2High = splat8 (6.9313812256e-01f), ln2Low = splat8 (9.0580006145e-06f);

    const auto highNear = select8 (negative, _mm256_add_ps (a, ln2High), _mm256_sub_ps (a, ln2High));
    const auto lowNear = select8 (negative, splat8 (-9.0580006145e-06f), ln2Low);
    const auto kNear = selecti8 (_mm256_castps_si256 (negative), _mm256_set1_epi32 (-1), _mm256_set1_epi32 (1));
    const auto kFar = _mm256_cvttps_epi32 (_mm256_add_ps (_mm256_mul_ps (splat8 (1.4426950216e+00f), a), select8 (negative, splat8 (-0.5f), splat8 (0.5f))));
    const auto tFar = _mm256_cvtepi32_ps (kFar);
    const auto highFar = _mm256_sub_ps (a, _mm256_mul_ps (tFar, ln2High));
    const auto lowFar = _mm256_mul_ps (tFar, ln2Low);
    const auto high = select8 (near1, highNear, highFar);
    const auto low = select8 (near1, lowNear, lowFar);
    const auto reduced = _mm256_sub_ps (high, low);
    const auto x = select8 (reduce, reduced, a);
    const auto c = _mm256_and_ps (reduce, _mm256_sub_ps (_mm256_sub_ps (high, reduced), low));
    const auto k = _mm256_and_si256 (_mm256_castps_si256 (reduce), selecti8 (_mm256_castps_si256 (near1), kNear, kFar));

    const auto halfX = _mm256_mul_ps (splat8 (0.5f), x);
    const auto hs = _mm256_mul_ps (x, halfX);
    auto r1 = _mm256_add_ps (splat8 (-7.9365076090e-05f), _mm256_mul_ps (hs, _mm256_add_ps (splat8 (4.0082177293e-06f), _mm256_mul_ps (hs, splat8 (-2.0109921195e-07f)))));
    r1 = _mm256_add_ps (splat8 (1.0f), _mm256_mul_ps (hs, _mm256_add_ps (splat8 (-3.3333335072e-02f), _mm256_mul_ps (hs, _mm256_add_ps (splat8 (1.5873016091e-03f), _mm256_mul_ps (hs, r1))))));
    const auto t = _mm256_sub_ps (splat8 (3.0f), _mm256_mul_ps (r1, halfX));
    const auto e = _mm256_mul_ps (hs, _mm256_div_ps (_mm256_sub_ps (r1, t), _mm256_sub_ps (splat8 (6.0f), _mm256_mul_ps (x, t))));

    const auto resultK0 = _mm256_sub_ps (x, _mm256_sub_ps (_mm256_mul_ps (x, e), hs));
    const auto e2 = _mm256_sub_ps (_mm256_sub_ps (_mm256_mul_ps (x, _mm256_sub_ps (e, c)), c), hs);
    const auto resultKm1 = _mm256_sub_ps (_mm256_mul_ps (splat8 (0.5f), _mm256_sub_ps (x, e2)), splat8 (0.5f));
    const auto resultKp1 = select8 (_mm256_cmp_ps (x, splat8 (-0.25f), _CMP_LT_OS),
                                    _mm256_mul_ps (splat8 (-2.0f), _mm256_sub_ps (e2, _mm256_add_ps (x, splat8 (0.5f)))),
                                    _mm256_add_ps (splat8 (1.0f), _mm256_mul_ps (splat8 (2.0f), _mm256_sub_ps (x, e2))));
    const auto resultWide = _mm256_sub_ps (addToExponent8 (_mm256_sub_ps (splat8 (1.0f), _mm256_sub_ps (e2, x)), k), splat8 (1.0f));
    const auto twoToMinusK = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_sub_epi32 (_mm256_set1_epi32 (0x7f), k), 23));
    const auto resultMid = addToExponent8 (_mm256_sub_ps (_mm256_sub_ps (splat8 (1.0f), twoToMinusK), _mm256_sub_ps (e2, x)), k);
    const auto resultHigh = addToExponent8 (_mm256_add_ps (_mm256_sub_ps (x, _mm256_add_ps (e2, twoToMinusK)), splat8 (1.0f)), k);

    const auto wide = _mm256_castsi256_ps (_mm256_or_si256 (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (-1), k), _mm256_cmpgt_epi32 (k, _mm256_set1_epi32 (56))));
    const auto below23 = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (23), k));
    auto result = select8 (below23, resultMid, resultHigh);
    result = select8 (wide, resultWide, result);
    result = select8 (equals8 (k, 1), resultKp1, result);
    result = select8 (equals8 (k, -1), resultKm1, result);
    result = select8 (equals8 (k, 0), resultK0, result);
    return select8 (tiny, a, result);
}
inline __m256 tanhFloat8 (__m256 x)
{
    const auto word = _mm256_castps_si256 (x);
    const auto magnitudeBits = _mm256_and_si256 (word, _mm256_set1_epi32 (0x7fffffff));
    const auto signBit = _mm256_and_ps (x, _mm256_castsi256_ps (_mm256_set1_epi32 ((int) 0x80000000u)));
    const auto magnitude = _mm256_castsi256_ps (magnitudeBits);
    const auto atLeast1 = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (magnitudeBits, _mm256_set1_epi32 (0x3f7fffff)));
    const auto argument = select8 (atLeast1, _mm256_mul_ps (splat8 (2.0f), magnitude), _mm256_mul_ps (splat8 (-2.0f), magnitude));
    const auto t = expm1Float8 (argument);
    const auto tPlus2 = _mm256_add_ps (t, splat8 (2.0f));
    // one division serves both forms: 1 - 2 / (t + 2) and -t / (t + 2)
    const auto quotient = _mm256_div_ps (select8 (atLeast1, splat8 (2.0f), _mm256_xor_ps (t, splat8 (-0.0f))), tPlus2);
    auto z = select8 (atLeast1, _mm256_sub_ps (splat8 (1.0f), quotient), quotient);
    z = select8 (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (magnitudeBits, _mm256_set1_epi32 (0x41afffff))), splat8 (1.0f), z);
    z = _mm256_xor_ps (z, signBit);
    const auto tiny = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (0x24000000), magnitudeBits));
    return select8 (tiny, _mm256_mul_ps (x, _mm256_add_ps (splat8 (1.0f), x)), z);
}

__attribute__ ((noinline)) void tanhInPlace8 (float* values, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps (values + i, tanhFloat8 (_mm256_loadu_ps (values + i)));
    for (; i < count; ++i)
        values[i] = tanhFloat (values[i]);
}
#pragma GCC pop_options

bool detectAvx2()
{
    __builtin_cpu_init(); // may run before the library's own constructor
    return __builtin_cpu_supports ("avx2") != 0;
}

// Decided once at load time, so the audio thread only reads a flag.
const bool cpuHasAvx2 = detectAvx2();
#endif

// Drive's or delay's tanh of 2 * count values, in place.
inline void tanhInPlace (float* values, std::size_t count)
{
#if VORL_HAVE_AVX2_PATH
    if (cpuHasAvx2)
    {
        tanhInPlace8 (values, count);
        return;
    }
#endif
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (values + i, tanhFloat4 (_mm_loadu_ps (values + i)));
#endif
    for (; i < count; ++i)
        values[i] = tanhFloat (values[i]);
}

// Tangent in double precision for 0 <= x <= pi / 8, the phaser's range at
// every supported rate: sine and cosine series to the 13th and 14th power,
// below 1e-18 truncation error there.
inline Pair tanSmallPair (Pair x)
{
    const auto z = x * x;
    auto s = splat (1.0 / 6227020800.0);
    s = s * z - splat (1.0 / 39916800.0);
    s = s * z + splat (1.0 / 362880.0);
    s = s * z - splat (1.0 / 5040.0);
    s = s * z + splat (1.0 / 120.0);
    s = s * z - splat (1.0 / 6.0);
    const auto sine = x + (x * z) * s;

    auto c = splat (-1.0 / 87178291200.0);
    c = c * z + splat (1.0 / 479001600.0);
    c = c * z - splat (1.0 / 3628800.0);
    c = c * z + splat (1.0 / 40320.0);
    c = c * z - splat (1.0 / 720.0);
    c = c * z + splat (1.0 / 24.0);
    c = c * z - splat (0.5);
    const auto cosine = splat (1.0) + z * c;

    return sine / cosine;
}

// Fixed phase offsets of the right channel's chorus (a quarter cycle) and
// phaser (0.15 cycle), as sine and cosine of the offset angle.
const double chorusOffsetSin = std::sin (twoPi * 0.25);
const double chorusOffsetCos = std::cos (twoPi * 0.25);
const double phaserOffsetSin = std::sin (twoPi * 0.15);
const double phaserOffsetCos = std::cos (twoPi * 0.15);

constexpr int framesPerAnchor = 512;
constexpr float noKey = std::numeric_limits<float>::quiet_NaN();

} // namespace

void Effects::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, minSampleRate, maxSampleRate)
                                               : fallbackSampleRate;

    // assign only reallocates when the new length exceeds the capacity
    for (auto& line : delayLine)
        line.assign (lengthFor (sampleRate, delayLineSeconds, 4), 0.0f);

    for (auto& line : chorusLine)
        line.assign (lengthFor (sampleRate, chorusLineSeconds, 4), 0.0f);

    for (std::size_t i = 0; i < roomLines.size(); ++i)
        roomLines[i].assign (lengthFor (sampleRate, roomLineSeconds[i], 1), 0.0f);

    for (std::size_t i = 0; i < diffuser.size(); ++i)
        diffuser[i].assign (lengthFor (sampleRate, diffuserSeconds[i], 1), 0.0f);

    // A delay time left from a faster rate would read outside a shorter line
    // if a frame ran before the next configure.
    delaySamples = std::clamp (delaySamples, 1.0, (double) delayLine[0].size() - 2.0);
    smoothingRate = 0.0;

    reset();
}

void Effects::reset()
{
    for (auto* group : {&delayLine, &chorusLine})
        for (auto& line : *group)
            std::fill (line.begin(), line.end(), 0.0f);

    for (auto& line : roomLines)
        std::fill (line.begin(), line.end(), 0.0f);

    for (auto& line : diffuser)
        std::fill (line.begin(), line.end(), 0.0f);

    lfoPhase = 0.0;
    diffuserIndex.fill (0);
    delayWrite = 0;
    chorusWrite = 0;
    lineIndex.fill (0);
    lineDamp.fill (0.0f);
    filterState1.fill (0.0);
    filterState2.fill (0.0);

    for (auto& stages : phaserState)
        stages.fill (0.0f);

    current = Controls{};
    modeGain = {1.0f, 0.0f, 0.0f};
    modeTarget = modeGain;
    lineGain.fill (initialLineGain);
    lineGainTarget.fill (initialLineGain);

    filterCutoffKey = noKey;
    filterResonanceKey = noKey;
    driveKey = noKey;
    roomToneKey = noKey;
    roomTimeKey = noKey; // the gain targets were just set to their initial value
    oscillatorPhase = -1.0;
}

void Effects::configure (const EffectSettings& settings, double bpm)
{
    target.cutoff = clampOr (settings.cutoff, 20.0f, maxCutoff, maxCutoff);
    target.drive = clampAmount (settings.drive);
    target.chorus = clampAmount (settings.chorus);
    target.phaser = clampAmount (settings.phaser);
    target.delay = clampAmount (settings.delay);
    target.room = clampAmount (settings.room);
    target.resonance = clampOr (settings.resonance, 0.0f, 1.0f, 0.0f);
    target.roomTone = clampOr (settings.roomTone, 0.0f, 1.0f, neutralRoomTone);

    const auto roomTime = clampOr (settings.roomTime, 0.3f, 6.0f, defaultRoomTime);

    modeTarget = {0.0f, 0.0f, 0.0f};
    modeTarget[(std::size_t) std::clamp (settings.filterMode, 0, 2)] = 1.0f;

    // Lines of different lengths get their own gain so that every path through
    // the network loses 60 dB in the same time.
    if (! (roomTime == roomTimeKey))
    {
        roomTimeKey = roomTime;

        for (std::size_t i = 0; i < roomLines.size(); ++i)
        {
            const auto lengthSamples = (double) roomLines[i].size();
            lineGainTarget[i] = (float) std::pow (0.001, lengthSamples / ((double) roomTime * sampleRate));
        }
    }

    // The engine clamps the tempo; a NaN from elsewhere would turn into a read
    // position outside the line.
    const auto safeBpm = std::isfinite (bpm) ? bpm : 120.0;
    const auto halfBeat = 30.0 * sampleRate / safeBpm;
    const auto limit = delayLine[0].empty() ? 1.0 : (double) delayLine[0].size() - 2.0;
    delaySamples = halfBeat < 1.0 ? 1.0 : std::min (halfBeat, limit);

    if (smoothingRate != sampleRate)
    {
        smoothingRate = sampleRate;
        smoothing = (float) (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));
    }
}


void Effects::updateCoefficients()
{
    // Filter coefficients in double: at low cutoffs g is tiny and the
    // integrator states need the headroom.
    if (! (current.cutoff == filterCutoffKey && current.resonance == filterResonanceKey))
    {
        filterCutoffKey = current.cutoff;
        filterResonanceKey = current.resonance;

        const auto fc = std::min (0.45 * sampleRate, (double) current.cutoff);
        filterG = std::tan (pi * fc / sampleRate);
        const auto r = (double) current.resonance;
        const auto q = 0.70710678 + 7.29289322 * r * r;
        filterK = 1.0 / q;
        filterA1 = 1.0 / (1.0 + filterG * (filterG + filterK));
        filterA2 = filterG * filterA1;
        filterA3 = filterG * filterA2;

        // Fades the low-pass out above 19500 Hz so that the top of the range
        // is an exact bypass.
        lowPassOpening = (double) std::clamp ((maxCutoff - current.cutoff) / 500.0f, 0.0f, 1.0f);
    }

    if (! (current.drive == driveKey))
    {
        driveKey = current.drive;
        driveNorm = current.drive > 0.00001f ? std::tanh (1.0f + 8.0f * current.drive) : 1.0f;
    }

    if (! (current.roomTone == roomToneKey))
    {
        roomToneKey = current.roomTone;
        roomDamping = (float) (1.0 - std::exp (-twoPi * 1000.0 * std::pow (12.0, (double) current.roomTone) /
                                                sampleRate));
    }
}

void Effects::advanceOscillator()
{
    const auto previous = lfoPhase;
    lfoPhase += lfoHz / sampleRate;

    // floor of a phase in [0, 2) is 0 or 1; the library call is only needed
    // for a phase that was set from outside
    if (lfoPhase >= 1.0 || lfoPhase < 0.0)
        lfoPhase -= std::floor (lfoPhase);

    const auto wrapped = lfoPhase < previous;

    if (previous != oscillatorPhase || wrapped || --framesToAnchor <= 0 || rotationRate != sampleRate)
    {
        oscillatorSin = std::sin (twoPi * lfoPhase);
        oscillatorCos = std::cos (twoPi * lfoPhase);
        framesToAnchor = framesPerAnchor;

        if (rotationRate != sampleRate)
        {
            rotationRate = sampleRate;
            rotationSin = std::sin (twoPi * (lfoHz / sampleRate));
            rotationCos = std::cos (twoPi * (lfoHz / sampleRate));
        }
    }
    else
    {
        const auto s = oscillatorSin * rotationCos + oscillatorCos * rotationSin;
        oscillatorCos = oscillatorCos * rotationCos - oscillatorSin * rotationSin;
        oscillatorSin = s;
    }

    oscillatorPhase = lfoPhase;
}

void Effects::process (std::array<float, 2>& frame)
{
    process (&frame[0], &frame[1], 1);
}

void Effects::process (float* left, float* right, int numFrames)
{
    if (delayLine[0].empty())
        return;

    for (int done = 0; done < numFrames;)
    {
        const auto n = std::min (numFrames - done, maxBatchFrames);
        processBatch (left + done, right + done, n);
        done += n;
    }
}

// Runs each stage over the whole batch before the next stage. No stage reads
// what a later stage writes, and every stage still visits the frames in
// order, so this computes exactly what frame-by-frame processing does; the
// frames of one stage are independent enough for the processor to overlap.
void Effects::processBatch (float* left, float* right, int n)
{
    if (n <= 0)
        return;

    const auto frames = (std::size_t) n;

    // Smoothing, oscillator and coefficients, frame by frame
    std::array<double, maxBatchFrames> a1, a2, a3, k, opening, lowWeight, highWeight, bandWeight;
    std::array<float, maxBatchFrames> drive, driveNormAt, chorusAmount, phaserAmount, delayWet, roomWet, damping;
    std::array<double, maxBatchFrames> sinLeft, chorusSinRight, phaserSinRight;
    std::array<std::array<float, numRoomLines>, maxBatchFrames> gains;

    // A smoother that sits on its fixed point keeps computing the same value,
    // so when all of them do, the controls of the whole batch are those of
    // its first frame and only the oscillator moves.
    const auto settled = [this]
    {
        const auto still = [this] (float value, float goal) { return smoothTowards (value, goal, smoothing) == value; };
        bool result = still (current.cutoff, target.cutoff) && still (current.drive, target.drive)
                      && still (current.chorus, target.chorus) && still (current.phaser, target.phaser)
                      && still (current.delay, target.delay) && still (current.room, target.room)
                      && still (current.resonance, target.resonance) && still (current.roomTone, target.roomTone);
        for (std::size_t m = 0; m < modeGain.size(); ++m)
            result = result && still (modeGain[m], modeTarget[m]);
        for (std::size_t j = 0; j < numRoomLines; ++j)
            result = result && still (lineGain[j], lineGainTarget[j]);
        return result;
    }();

    for (std::size_t f = 0; f < frames; ++f)
    {
        advanceOscillator();

        // One oscillator for both stages: the left chorus and the left
        // phaser share the sine, the right channel runs ahead by fixed offsets.
        sinLeft[f] = oscillatorSin;
        chorusSinRight[f] = oscillatorSin * chorusOffsetCos + oscillatorCos * chorusOffsetSin;
        phaserSinRight[f] = oscillatorSin * phaserOffsetCos + oscillatorCos * phaserOffsetSin;

        if (settled && f > 0)
            continue;

        current.cutoff = smoothTowards (current.cutoff, target.cutoff, smoothing);
        current.drive = smoothTowards (current.drive, target.drive, smoothing);
        current.chorus = smoothTowards (current.chorus, target.chorus, smoothing);
        current.phaser = smoothTowards (current.phaser, target.phaser, smoothing);
        current.delay = smoothTowards (current.delay, target.delay, smoothing);
        current.room = smoothTowards (current.room, target.room, smoothing);
        current.resonance = smoothTowards (current.resonance, target.resonance, smoothing);
        current.roomTone = smoothTowards (current.roomTone, target.roomTone, smoothing);

        for (std::size_t m = 0; m < modeGain.size(); ++m)
            modeGain[m] = smoothTowards (modeGain[m], modeTarget[m], smoothing);

        for (std::size_t j = 0; j < numRoomLines; ++j)
            lineGain[j] = smoothTowards (lineGain[j], lineGainTarget[j], smoothing);

        updateCoefficients();

        a1[f] = filterA1;
        a2[f] = filterA2;
        a3[f] = filterA3;
        k[f] = filterK;
        opening[f] = lowPassOpening;
        lowWeight[f] = (double) modeGain[0];
        highWeight[f] = (double) modeGain[1];
        bandWeight[f] = (double) modeGain[2];
        drive[f] = current.drive;
        driveNormAt[f] = driveNorm;
        chorusAmount[f] = 0.35f * current.chorus;
        phaserAmount[f] = 0.5f * current.phaser;
        delayWet[f] = 0.5f * current.delay;
        roomWet[f] = roomTapGain * current.room;
        damping[f] = roomDamping;
        gains[f] = lineGain;
    }

    if (settled)
    {
        const auto spread = [frames] (auto& values) { std::fill (values.begin() + 1, values.begin() + (std::ptrdiff_t) frames, values[0]); };
        spread (a1);
        spread (a2);
        spread (a3);
        spread (k);
        spread (opening);
        spread (lowWeight);
        spread (highWeight);
        spread (bandWeight);
        spread (drive);
        spread (driveNormAt);
        spread (chorusAmount);
        spread (phaserAmount);
        spread (delayWet);
        spread (roomWet);
        spread (damping);
        spread (gains);
    }

    std::array<float, maxBatchFrames> yl, yr;

    // State-variable filter, trapezoidal integration, both channels at once
    {
        auto s1 = pairOf (filterState1[0], filterState1[1]);
        auto s2 = pairOf (filterState2[0], filterState2[1]);

        for (std::size_t f = 0; f < frames; ++f)
        {
            const auto u = pairOf ((double) left[f], (double) right[f]);
            const auto c1 = splat (a1[f]), c2 = splat (a2[f]), c3 = splat (a3[f]), kf = splat (k[f]);
            const auto e = u - s2;
            const auto band = c1 * s1 + c2 * e;
            const auto low = s2 + c2 * s1 + c3 * e;
            const auto high = u - kf * band - low;
            const auto out = splat (lowWeight[f]) * (u + splat (opening[f]) * (low - u)) +
                             splat (highWeight[f]) * high + splat (bandWeight[f]) * (kf * band);
            s1 = splat (2.0) * band - s1;
            s2 = splat (2.0) * low - s2;
            yl[f] = (float) leftOf (out);
            yr[f] = (float) rightOf (out);
        }

        filterState1 = {leftOf (s1), rightOf (s1)};
        filterState2 = {leftOf (s2), rightOf (s2)};
    }

    // Drive: the curves of all frames first, several at a time
    {
        // left curves in the first half, right in the second
        std::array<float, 2 * maxBatchFrames> shaped;
        auto* shapedLeft = shaped.data();
        auto* shapedRight = shaped.data() + frames;

        for (std::size_t f = 0; f < frames; ++f)
        {
            const auto curve = 1.0f + 8.0f * drive[f];
            shapedLeft[f] = curve * yl[f];
            shapedRight[f] = curve * yr[f];
        }

        tanhInPlace (shaped.data(), 2 * frames);

        std::size_t f = 0;
#if defined(__SSE2__)
        for (; f + 4 <= frames; f += 4)
        {
            const auto d = _mm_loadu_ps (&drive[f]);
            const auto norm = _mm_loadu_ps (&driveNormAt[f]);
            const auto active = _mm_cmpgt_ps (d, _mm_set1_ps (0.00001f));
            const auto mix = [&] (float* y, const float* curved)
            {
                const auto dry = _mm_loadu_ps (y);
                const auto wet = _mm_add_ps (dry, _mm_mul_ps (_mm_sub_ps (_mm_div_ps (_mm_loadu_ps (curved), norm), dry), d));
                _mm_storeu_ps (y, _mm_or_ps (_mm_and_ps (active, wet), _mm_andnot_ps (active, dry)));
            };
            mix (&yl[f], shapedLeft + f);
            mix (&yr[f], shapedRight + f);
        }
#endif
        for (; f < frames; ++f)
        {
            const auto d = drive[f];

            if (d > 0.00001f)
            {
                yl[f] += (shapedLeft[f] / driveNormAt[f] - yl[f]) * d;
                yr[f] += (shapedRight[f] / driveNormAt[f] - yr[f]) * d;
            }
        }
    }

    // Chorus
    {
        const auto length = chorusLine[0].size();
        auto write = chorusWrite;

        for (std::size_t f = 0; f < frames; ++f)
        {
            chorusLine[0][write] = yl[f];
            chorusLine[1][write] = yr[f];
            const auto delayL = (0.014 + 0.004 * sinLeft[f]) * sampleRate;
            const auto delayR = (0.014 + 0.004 * chorusSinRight[f]) * sampleRate;
            const auto delayedL = readInterpolated (chorusLine[0], (double) write - delayL);
            const auto delayedR = readInterpolated (chorusLine[1], (double) write - delayR);
            const auto m = chorusAmount[f];
            yl[f] = yl[f] * (1.0f - m) + m * delayedL;
            yr[f] = yr[f] * (1.0f - m) + m * delayedR;
            write = write + 1 < length ? write + 1 : 0;
        }

        chorusWrite = write;
    }

    // Phaser: four first-order allpasses per channel, no feedback
    {
        auto statesL = phaserState[0];
        auto statesR = phaserState[1];
#if defined(__SSE2__)
        __m128 phaserLanes[4];
        for (std::size_t stage = 0; stage < 4; ++stage)
            phaserLanes[stage] = _mm_setr_ps (statesL[stage], statesR[stage], 0.0f, 0.0f);

        // The coefficients depend on the oscillator alone: all of them first,
        // left and right interleaved, four divisions at a time, so that the
        // allpass chain below does not wait on a division every frame.
        alignas (16) std::array<float, 2 * maxBatchFrames> tangents, coefficients;

        for (std::size_t f = 0; f < frames; ++f)
        {
            const auto sweepHz = splat (600.0) + splat (400.0) * pairOf (sinLeft[f], phaserSinRight[f]);
            const auto t = tanSmallPair (splat (pi) * sweepHz / splat (sampleRate));
            tangents[2 * f] = (float) leftOf (t);
            tangents[2 * f + 1] = (float) rightOf (t);
        }

        if (frames % 2 != 0) // the last group of four has a frame to spare
            tangents[2 * frames] = tangents[2 * frames + 1] = 0.0f;

        for (std::size_t i = 0; i < 2 * frames; i += 4)
        {
            const auto tangent = _mm_load_ps (&tangents[i]);
            const auto one = _mm_set1_ps (1.0f);
            _mm_store_ps (&coefficients[i], _mm_div_ps (_mm_sub_ps (tangent, one), _mm_add_ps (tangent, one)));
        }
#endif

        for (std::size_t f = 0; f < frames; ++f)
        {
            float xl, xr;
#if defined(__SSE2__)
            {
                // both channels' allpasses side by side in one register
                const auto a = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (&coefficients[2 * f]));
                auto x = _mm_setr_ps (yl[f], yr[f], 0.0f, 0.0f);

                for (std::size_t stage = 0; stage < 4; ++stage)
                {
                    const auto out = _mm_add_ps (_mm_mul_ps (a, x), phaserLanes[stage]);
                    phaserLanes[stage] = _mm_sub_ps (x, _mm_mul_ps (a, out));
                    x = out;
                }

                alignas (16) float lanes[4];
                _mm_store_ps (lanes, x);
                xl = lanes[0];
                xr = lanes[1];
            }
#else
            const auto sweepHz = splat (600.0) + splat (400.0) * pairOf (sinLeft[f], phaserSinRight[f]);
            const auto t = tanSmallPair (splat (pi) * sweepHz / splat (sampleRate));
            const auto tl = (float) leftOf (t), tr = (float) rightOf (t);
            const auto al = (tl - 1.0f) / (tl + 1.0f);
            const auto ar = (tr - 1.0f) / (tr + 1.0f);
            xl = yl[f];
            xr = yr[f];

            for (std::size_t stage = 0; stage < 4; ++stage)
            {
                const auto outL = al * xl + statesL[stage];
                const auto outR = ar * xr + statesR[stage];
                statesL[stage] = xl - al * outL;
                statesR[stage] = xr - ar * outR;
                xl = outL;
                xr = outR;
            }
#endif

            const auto q = phaserAmount[f];
            yl[f] = (1.0f - q) * yl[f] + q * xl;
            yr[f] = (1.0f - q) * yr[f] + q * xr;
        }

#if defined(__SSE2__)
        for (std::size_t stage = 0; stage < 4; ++stage)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, phaserLanes[stage]);
            statesL[stage] = lanes[0];
            statesR[stage] = lanes[1];
        }
#endif
        phaserState[0] = statesL;
        phaserState[1] = statesR;
    }

    // Ping-pong delay: each line hears its own side plus part of the other
    // line, through tanh so the stored samples stay inside (-1, 1).
    {
        const auto length = delayLine[0].size();
        auto write = delayWrite;

        if (delaySamples > (double) maxBatchFrames)
        {
            // Every read lies behind every write of this batch, so all reads
            // can come first and the tanh of all frames together.
            std::array<float, 2 * maxBatchFrames> stored;
            auto position = write;

            for (std::size_t f = 0; f < frames; ++f)
            {
                const auto readPosition = (double) position - delaySamples;
                const auto dL = readInterpolated (delayLine[0], readPosition);
                const auto dR = readInterpolated (delayLine[1], readPosition);
                stored[2 * f] = yl[f] + 0.38f * dR;
                stored[2 * f + 1] = yr[f] + 0.38f * dL;
                yl[f] += delayWet[f] * dL;
                yr[f] += delayWet[f] * dR;
                position = position + 1 < length ? position + 1 : 0;
            }

            tanhInPlace (stored.data(), 2 * frames);

            for (std::size_t f = 0; f < frames; ++f)
            {
                delayLine[0][write] = stored[2 * f];
                delayLine[1][write] = stored[2 * f + 1];
                write = write + 1 < length ? write + 1 : 0;
            }
        }
        else
        {
            for (std::size_t f = 0; f < frames; ++f)
            {
                const auto readPosition = (double) write - delaySamples;
                const auto dL = readInterpolated (delayLine[0], readPosition);
                const auto dR = readInterpolated (delayLine[1], readPosition);
                delayLine[0][write] = tanhFloat (yl[f] + 0.38f * dR);
                delayLine[1][write] = tanhFloat (yr[f] + 0.38f * dL);
                yl[f] += delayWet[f] * dL;
                yr[f] += delayWet[f] * dR;
                write = write + 1 < length ? write + 1 : 0;
            }
        }

        delayWrite = write;
    }

    // Room: two allpass diffusers per side into an eight-line feedback
    // network. Each diffuser and each line is its own state machine, so
    // running one of them over the batch before the next changes nothing.
    {
        std::array<float, maxBatchFrames> inL, inR;

        const auto diffuse = [this, frames] (std::size_t d, const float* in, float* out)
        {
            auto* line = diffuser[d].data();
            const auto size = diffuser[d].size();
            auto index = diffuserIndex[d];

            for (std::size_t f = 0; f < frames; ++f)
            {
                const auto x = in[f];
                const auto y = line[index] - diffuserCoefficient * x;
                line[index] = x + diffuserCoefficient * y;
                out[f] = y;
                index = index + 1 < size ? index + 1 : 0;
            }

            diffuserIndex[d] = index;
        };

        // Diffusers 1 and 3 on the left, 2 and 4 on the right.
        diffuse (0, yl.data(), inL.data());
        diffuse (1, yr.data(), inR.data());
        diffuse (2, inL.data(), inL.data());
        diffuse (3, inR.data(), inR.data());

        std::array<float*, numRoomLines> lines;
        std::array<std::size_t, numRoomLines> index, size;

        for (std::size_t j = 0; j < numRoomLines; ++j)
        {
            lines[j] = roomLines[j].data();
            index[j] = lineIndex[j];
            size[j] = roomLines[j].size();
        }

        auto damp = lineDamp;

#if defined(__SSE2__)
        // Four lines to a register: every lane runs the scalar expressions.
        auto dampLow = _mm_loadu_ps (&damp[0]), dampHigh = _mm_loadu_ps (&damp[4]);
        const auto inputGainLow = _mm_setr_ps (roomInputGain * roomInputSign[0], roomInputGain * roomInputSign[1],
                                               roomInputGain * roomInputSign[2], roomInputGain * roomInputSign[3]);
        const auto inputGainHigh = _mm_setr_ps (roomInputGain * roomInputSign[4], roomInputGain * roomInputSign[5],
                                                roomInputGain * roomInputSign[6], roomInputGain * roomInputSign[7]);

        for (std::size_t f = 0; f < frames; ++f)
        {
            const auto oldestLow = _mm_setr_ps (lines[0][index[0]], lines[1][index[1]], lines[2][index[2]], lines[3][index[3]]);
            const auto oldestHigh = _mm_setr_ps (lines[4][index[4]], lines[5][index[5]], lines[6][index[6]], lines[7][index[7]]);
            const auto dampingNow = _mm_set1_ps (damping[f]);
            dampLow = _mm_add_ps (dampLow, _mm_mul_ps (_mm_sub_ps (oldestLow, dampLow), dampingNow));
            dampHigh = _mm_add_ps (dampHigh, _mm_mul_ps (_mm_sub_ps (oldestHigh, dampHigh), dampingNow));

            // Every line's sum in the same order, m = 0..7.
            auto low = _mm_setzero_ps(), high = _mm_setzero_ps();
            const auto accumulate = [&low, &high] (std::size_t m, __m128 value)
            {
                low = _mm_add_ps (low, _mm_mul_ps (_mm_loadu_ps (&hadamardSignsByColumn[m][0]), value));
                high = _mm_add_ps (high, _mm_mul_ps (_mm_loadu_ps (&hadamardSignsByColumn[m][4]), value));
            };
            accumulate (0, _mm_shuffle_ps (dampLow, dampLow, _MM_SHUFFLE (0, 0, 0, 0)));
            accumulate (1, _mm_shuffle_ps (dampLow, dampLow, _MM_SHUFFLE (1, 1, 1, 1)));
            accumulate (2, _mm_shuffle_ps (dampLow, dampLow, _MM_SHUFFLE (2, 2, 2, 2)));
            accumulate (3, _mm_shuffle_ps (dampLow, dampLow, _MM_SHUFFLE (3, 3, 3, 3)));
            accumulate (4, _mm_shuffle_ps (dampHigh, dampHigh, _MM_SHUFFLE (0, 0, 0, 0)));
            accumulate (5, _mm_shuffle_ps (dampHigh, dampHigh, _MM_SHUFFLE (1, 1, 1, 1)));
            accumulate (6, _mm_shuffle_ps (dampHigh, dampHigh, _MM_SHUFFLE (2, 2, 2, 2)));
            accumulate (7, _mm_shuffle_ps (dampHigh, dampHigh, _MM_SHUFFLE (3, 3, 3, 3)));

            const auto input = _mm_setr_ps (inL[f], inR[f], inL[f], inR[f]);
            const auto scale = _mm_set1_ps (hadamardScale);
            const auto storedLow = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (&gains[f][0]), _mm_mul_ps (scale, low)),
                                               _mm_mul_ps (inputGainLow, input));
            const auto storedHigh = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (&gains[f][4]), _mm_mul_ps (scale, high)),
                                                _mm_mul_ps (inputGainHigh, input));

            alignas (16) float stored[numRoomLines], out[numRoomLines];
            _mm_store_ps (&stored[0], storedLow);
            _mm_store_ps (&stored[4], storedHigh);
            _mm_store_ps (&out[0], dampLow);
            _mm_store_ps (&out[4], dampHigh);

            for (std::size_t j = 0; j < numRoomLines; ++j)
            {
                lines[j][index[j]] = stored[j];
                index[j] = index[j] + 1 < size[j] ? index[j] + 1 : 0;
            }

            left[f] = yl[f] + roomWet[f] * (out[0] + out[2] - out[4] + out[6]);
            right[f] = yr[f] + roomWet[f] * (out[1] - out[3] + out[5] + out[7]);
        }

        _mm_storeu_ps (&damp[0], dampLow);
        _mm_storeu_ps (&damp[4], dampHigh);
#else
        for (std::size_t f = 0; f < frames; ++f)
        {
            std::array<float, numRoomLines> out;

            for (std::size_t j = 0; j < numRoomLines; ++j)
            {
                const auto oldest = lines[j][index[j]];
                out[j] = damp[j] + (oldest - damp[j]) * damping[f];
            }

            damp = out;

            // Every line's sum in the same order, m = 0..7, so the result
            // does not depend on how many lines are summed at once.
            std::array<float, numRoomLines> sum{};
            for (std::size_t m = 0; m < numRoomLines; ++m)
                for (std::size_t j = 0; j < numRoomLines; ++j)
                    sum[j] += hadamardSignsByColumn[m][j] * out[m];

            for (std::size_t j = 0; j < numRoomLines; ++j)
            {
                const auto mixed = hadamardScale * sum[j];
                const auto input = (j % 2 == 0) ? inL[f] : inR[f];
                lines[j][index[j]] = gains[f][j] * mixed + roomInputGain * roomInputSign[j] * input;
                index[j] = index[j] + 1 < size[j] ? index[j] + 1 : 0;
            }

            left[f] = yl[f] + roomWet[f] * (out[0] + out[2] - out[4] + out[6]);
            right[f] = yr[f] + roomWet[f] * (out[1] - out[3] + out[5] + out[7]);
        }

#endif

        lineDamp = damp;
        for (std::size_t j = 0; j < numRoomLines; ++j)
            lineIndex[j] = index[j];
    }
}

} // namespace vorl
