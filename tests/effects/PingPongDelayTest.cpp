// Ping-pong delay: echo times and levels, and the delay time against the line.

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

TEST (PingPongDelay, EchoesPingPongEveryHalfBeat)
{
    Effects fx;
    EffectSettings s;
    s.delay = 1.0f;
    prepareAndConfigure (fx, 48000.0, s, 120.0);
    const auto out = impulseResponse (fx, 0.5f, 40000);

    // Each trip through a line is a tanh; each crossing scales by 0.38 first.
    const auto first = std::tanh (0.5);
    const auto second = std::tanh (0.38 * first);
    const auto third = std::tanh (0.38 * second);

    struct Echo
    {
        std::size_t frame;
        bool left;
        double expected, documented;
    };
    const Echo echoes[] = {
        {12000, true, 0.5 * first, 0.23106},
        {24000, false, 0.5 * second, 0.08691},
        {36000, true, 0.5 * third, 0.03298},
    };

    // The single-precision level smoother settles 1.4e-5 short of its target.
    for (const auto& e : echoes)
    {
        const auto value = (e.left ? out.left : out.right)[e.frame];
        EXPECT_NEAR (value, e.expected, 2e-5 * e.expected) << "frame " << e.frame;
        EXPECT_NEAR (value, e.documented, 5e-6) << "frame " << e.frame;
    }

    // Nothing anywhere else: the echoes are single frames on alternating sides.
    std::size_t strayLeft = 0, strayRight = 0;
    for (std::size_t n = 1; n < out.left.size(); ++n)
    {
        strayLeft += out.left[n] != 0.0f && n != 12000 && n != 36000;
        strayRight += out.right[n] != 0.0f && n != 24000;
    }
    EXPECT_EQ (out.left[0], 0.5f);
    EXPECT_EQ (out.right[0], 0.0f);
    EXPECT_EQ (strayLeft, 0u);
    EXPECT_EQ (strayRight, 0u);
}

TEST (PingPongDelay, FractionalDelayIsCentredOnTheHalfBeat)
{
    // Linear interpolation splits the echo over two frames whose centre of
    // mass is the exact fractional delay.
    struct Case
    {
        double sampleRate, bpm;
        float level;
    };
    const Case cases[] = {{44100.0, 97.0, 1.0f}, {48000.0, 133.3, 0.5f}, {96000.0, 300.0, 0.25f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.bpm << " BPM");
        Effects fx;
        EffectSettings s;
        s.delay = c.level;
        prepareAndConfigure (fx, c.sampleRate, s, c.bpm);
        const auto delay = 30.0 * c.sampleRate / c.bpm;
        const auto out = impulseResponse (fx, 0.5f, (std::size_t) delay + 10);

        double sum = 0, moment = 0;
        for (std::size_t n = 1; n < out.left.size(); ++n)
        {
            sum += out.left[n];
            moment += out.left[n] * (double) n;
        }
        EXPECT_NEAR (sum, 0.5 * c.level * std::tanh (0.5), 1e-5);
        EXPECT_NEAR (moment / sum, delay, 1e-3);
    }
}

TEST (PingPongDelay, TempoChangeMovesTheEchoAtTheNextBlock)
{
    Effects fx;
    EffectSettings s;
    s.delay = 1.0f;
    prepareAndConfigure (fx, 48000.0, s, 120.0);
    settle (fx);

    std::vector<float> left (20000);
    for (std::size_t n = 0; n < left.size(); ++n)
    {
        if (n == 5000)
            fx.configure (s, 240.0); // half-beat becomes 6000 frames
        std::array<float, 2> frame{n == 0 ? 0.5f : 0.0f, 0.0f};
        fx.process (frame);
        left[n] = frame[0];
    }

    // Written at frame 0, read 6000 frames back from frame 6000 on: the echo
    // comes at 6000, not at 12000.
    EXPECT_NEAR (left[6000], 0.5 * std::tanh (0.5), 1e-6);
    EXPECT_EQ (left[12000], 0.0f);
}

TEST (PingPongDelay, DelayTimeFromAFasterRateStaysInsideTheShorterLine)
{
    Effects fx;
    prepareAndConfigure (fx, 384000.0, neutralSettings(), 30.0);
    ASSERT_DOUBLE_EQ (fx.view().stage<vorl::PingPongDelay>().delaySamples, 384000.0);

    fx.prepare (44100.0);
    EXPECT_LE (fx.view().stage<vorl::PingPongDelay>().delaySamples,
               (double) fx.view().stage<vorl::PingPongDelay>().delayLine[0].size() - 2.0);
    EXPECT_GE (fx.view().stage<vorl::PingPongDelay>().delaySamples, 1.0);

    // A frame before the next configure must read inside the line.
    std::array<float, 2> frame{0.5f, -0.5f};
    fx.process (frame);
    EXPECT_TRUE (std::isfinite (frame[0]) && std::isfinite (frame[1]));
}

TEST (PingPongDelay, DelayIsHalfABeatWithinTheLine)
{
    struct Case
    {
        double sampleRate, bpm, expected;
    };
    const Case cases[] = {
        {48000.0, 120.0, 12000.0},
        {48000.0, 30.0, 48000.0},
        {48000.0, 300.0, 4800.0},
        {44100.0, 120.0, 11025.0},
        {44100.0, 97.0, 44100.0 * 30.0 / 97.0}, // stays fractional
        {48000.0, 20.0, 52802.0},               // limited to the line length minus 2
        {48000.0, 1.0e7, 1.0},                  // never below one sample
        {48000.0, -5.0, 1.0},
        {48000.0, std::numeric_limits<double>::quiet_NaN(), 12000.0},
        {48000.0, std::numeric_limits<double>::infinity(), 12000.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.bpm << " BPM");
        Effects fx;
        prepareAndConfigure (fx, c.sampleRate, neutralSettings(), c.bpm);
        EXPECT_DOUBLE_EQ (fx.view().stage<vorl::PingPongDelay>().delaySamples, c.expected);
    }
}

} // namespace
