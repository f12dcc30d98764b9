// The numeric kernels the stages share, against the library functions they
// stand in for and against each other.

#include "effects/Kernels.h"
#include "TanhCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using namespace vorl;
using vorl::test::countTanhMismatchesBelow30;

TEST (KernelsTanh, MatchesTheLibraryOnADenseSampleOfFloats)
{
    // about eight million floats of every size below 30
    EXPECT_EQ (countTanhMismatchesBelow30 (257), 0);
}

TEST (KernelsTanh, SaturatesAndKeepsTheSign)
{
    const float cases[] = {22.0f, 30.0f, 1.0e10f, std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::infinity()};
    for (const auto x : cases)
    {
        EXPECT_EQ (tanhFloat (x), 1.0f) << x;
        EXPECT_EQ (tanhFloat (-x), -1.0f) << x;
        float lanes[4];
        tanhLanes (Float4::of (x, -x, x, -x)).store (lanes);
        EXPECT_EQ (lanes[0], 1.0f) << x;
        EXPECT_EQ (lanes[1], -1.0f) << x;
    }
}

TEST (KernelsTanh, InPlaceRunsOfEveryLengthMatchTheScalarForm)
{
    // 1 .. 67 values: the wide groups, the four-lane groups and the scalar
    // tail all take part somewhere.
    for (std::size_t count = 1; count <= 67; ++count)
    {
        std::vector<float> values (count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = 0.37f * (float) i - 9.0f;
        const auto original = values;
        tanhInPlace (values.data(), count);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ (bitsOf (values[i]), bitsOf (tanhFloat (original[i])))
                << "count " << count << " index " << i;
    }
}

//==============================================================================
TEST (KernelsTangent, SeriesMatchesTheLibraryOverThePhasersRange)
{
    const auto top = 3.14159265358979 * tanSmallPairMaxFraction;
    double worst = 0.0;
    for (int i = 0; i <= 1000; ++i)
    {
        const auto x = top * i / 1000.0;
        const auto t = tanSmallPair (pairOf (x, top - x));
        worst = std::max (worst, std::abs (leftOf (t) - std::tan (x)));
        worst = std::max (worst, std::abs (rightOf (t) - std::tan (top - x)));
    }
    EXPECT_LT (worst, 1e-15);
}

//==============================================================================
TEST (KernelsInterpolatedRead, ReadsBetweenNeighboursAndWrapsAtBothEnds)
{
    const std::vector<float> line{0.0f, 10.0f, 20.0f, 30.0f};
    struct Case
    {
        double position;
        float expected;
    };
    const Case cases[] = {
        {0.0, 0.0f},   {1.0, 10.0f}, {1.25, 12.5f},
        {2.5, 25.0f},  {3.5, 15.0f},                   // between the last sample and the first
        {-0.5, 15.0f},                                 // behind the start: from the end
        {-1.0, 30.0f}, {-4.0, 0.0f}, {-1.0e-17, 0.0f}, // a hair below zero rounds up to the length itself
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (readInterpolated (line, c.position), c.expected) << c.position;
}

//==============================================================================
TEST (KernelsHadamard, SignsFormASymmetricOrthogonalMatrix)
{
    for (std::size_t j = 0; j < 8; ++j)
    {
        EXPECT_EQ (hadamardSigns[0][j], 1.0f);
        for (std::size_t k = 0; k < 8; ++k)
        {
            EXPECT_EQ (hadamardSigns[j][k], hadamardSigns[k][j]);
            float dot = 0.0f;
            for (std::size_t m = 0; m < 8; ++m)
                dot += hadamardSigns[j][m] * hadamardSigns[k][m];
            EXPECT_EQ (dot, j == k ? 8.0f : 0.0f) << j << ", " << k;
        }
    }
}

//==============================================================================
// The lane operations whose edge cases the portable form must get right
// itself (the SSE2 form has them from the processor).
TEST (KernelsLanes, EdgeCasesBehaveAsTheProcessorsOwn)
{
    std::int32_t ints[4];
    const auto storeInts = [&ints] (Int4 v) { std::memcpy (ints, &v, sizeof (ints)); };

    // through memory the compiler cannot see into, so that the conversion runs
    // on the processor rather than being folded at compile time
    volatile float outOfRange[4] = {-2.75f, 3.0e9f, std::numeric_limits<float>::quiet_NaN(), -3.0e9f};
    storeInts (truncated (Float4::of (outOfRange[0], outOfRange[1], outOfRange[2], outOfRange[3])));
    EXPECT_EQ (ints[0], -2);
    EXPECT_EQ (ints[1], std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ (ints[2], std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ (ints[3], std::numeric_limits<std::int32_t>::min());

    storeInts (shiftRightSigned<31> (bitsOf (Float4::of (-1.0f, 1.0f, -0.0f, 0.0f))));
    EXPECT_EQ (ints[0], -1);
    EXPECT_EQ (ints[1], 0);
    EXPECT_EQ (ints[2], -1);
    EXPECT_EQ (ints[3], 0);

    storeInts (Int4::splat (std::numeric_limits<std::int32_t>::max()) + Int4::splat (1));
    EXPECT_EQ (ints[0], std::numeric_limits<std::int32_t>::min()) << "sums wrap";

    float values[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    const float source[3] = {1.0f, 2.0f, 3.0f};
    storePartial (loadPartial (source, 3) + Float4::splat (1.0f), values, 3);
    EXPECT_EQ (values[0], 2.0f);
    EXPECT_EQ (values[2], 4.0f);
    EXPECT_EQ (values[3], 9.0f) << "a partial store leaves what lies beyond";
}

} // namespace
