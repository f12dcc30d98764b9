// Drive: the scaled tanh curve and its blend with the dry signal.

#include "EffectsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{

using vorl::Effects;
using vorl::EffectSettings;
using namespace vorl::test;

TEST (Drive, MapsSamplesThroughTheScaledTanhCurve)
{
    struct Case
    {
        float drive, in, out;
        bool exact;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 0.99975f, false}, {1.0f, 1.0f, 1.0f, false},    {1.0f, -0.25f, -0.97803f, false},
        {0.5f, 0.5f, 0.74335f, false}, {0.00001f, 0.5f, 0.5f, true}, {0.0f, -0.3f, -0.3f, true},
        {0.2f, -1.0f, -1.0f, false},   {1.0f, -1.0f, -1.0f, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive << ", in " << c.in);
        Effects fx;
        EffectSettings s;
        s.drive = c.drive;
        prepareAndConfigure (fx, 48000.0, s);
        settle (fx);

        std::array<float, 2> frame{c.in, c.in};
        fx.process (frame);
        if (c.exact)
        {
            EXPECT_EQ (frame[0], c.in);
        }
        else
        {
            EXPECT_NEAR (frame[0], c.out, 6e-6);
        }
        EXPECT_EQ (frame[0], frame[1]);
    }

    // Just above the threshold the curve is applied.
    Effects fx;
    EffectSettings s;
    s.drive = 0.001f;
    prepareAndConfigure (fx, 48000.0, s);
    settle (fx);
    std::array<float, 2> frame{0.5f, 0.5f};
    fx.process (frame);
    EXPECT_GT (frame[0], 0.5f);
}

} // namespace
