// The stereo stages: ping-pong delay and room reverb.

#include "EffectsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using vorl::Effects;
using vorl::EffectSettings;
using namespace vorl::test;

struct Stereo
{
    std::vector<float> left, right;
};

// One second of silence lets the smoothed levels arrive, then a single left
// sample, then silence.
Stereo impulseResponse (Effects& fx, float impulse, std::size_t frames)
{
    const auto silence = (std::size_t) fx.sampleRate;
    for (std::size_t n = 0; n < silence; ++n)
    {
        std::array<float, 2> frame{0.0f, 0.0f};
        fx.process (frame);
    }

    Stereo out{std::vector<float> (frames), std::vector<float> (frames)};
    for (std::size_t n = 0; n < frames; ++n)
    {
        std::array<float, 2> frame{n == 0 ? impulse : 0.0f, 0.0f};
        fx.process (frame);
        out.left[n] = frame[0];
        out.right[n] = frame[1];
    }
    return out;
}

//==============================================================================
TEST (EffectsDelay, EchoesPingPongEveryHalfBeat)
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

TEST (EffectsDelay, FractionalDelayIsCentredOnTheHalfBeat)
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

TEST (EffectsDelay, TempoChangeMovesTheEchoAtTheNextBlock)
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

//==============================================================================
TEST (EffectsRoom, FirstReflectionArrivesAfterTheShortestLine)
{
    const double sr = 48000.0;
    struct Case
    {
        float roomTone;
        double dampingHz;
    };
    const Case cases[] = {{0.0f, 1000.0}, {0.5f, 1000.0 * std::sqrt (12.0)}, {1.0f, 12000.0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.roomTone);
        Effects fx;
        EffectSettings s;
        s.room = 1.0f;
        s.roomTone = c.roomTone;
        prepareAndConfigure (fx, sr, s);
        const auto out = impulseResponse (fx, 1.0f, 1600);

        std::size_t early = 0;
        for (std::size_t n = 1; n < 1493; ++n)
            early += (out.left[n] != 0.0f) + (out.right[n] != 0.0f);
        EXPECT_EQ (early, 0u);
        EXPECT_EQ (out.left[0], 1.0f);
        EXPECT_EQ (out.right[0], 0.0f);

        // Two allpasses turn the impulse into 0.65^2 at frame 0; line 0 takes
        // 0.18 of it and hands it through its one-pole damping.
        // The smoothed level and tone settle a few 1e-5 short of their targets.
        const auto b = 1.0 - std::exp (-twoPi * c.dampingHz / sr);
        const auto expected = 0.35 * b * 0.18 * 0.65 * 0.65;
        EXPECT_NEAR (out.left[1493], expected, 4e-5 * expected);
        EXPECT_EQ (out.right[1493], 0.0f);
        if (c.roomTone == 0.5f)
        {
            EXPECT_NEAR (b, 0.364568, 1e-6);
            EXPECT_NEAR (out.left[1493], 0.0097039, 3e-7);
        }
    }
}

TEST (EffectsRoom, TailFallsBy60DecibelsInTheRoomTime)
{
    // Energy in 50 ms windows of the tail of a left impulse. High frequencies
    // die sooner through the damping, so the slope is read late in the tail,
    // where the low end that obeys the line gains dominates.
    const double sr = 48000.0;
    for (const float roomTime : {0.6f, 1.8f})
    {
        SCOPED_TRACE (roomTime);
        Effects fx;
        EffectSettings s;
        s.room = 1.0f;
        s.roomTone = 1.0f;
        s.roomTime = roomTime;
        prepareAndConfigure (fx, sr, s);
        const auto out = impulseResponse (fx, 1.0f, (std::size_t) (sr * roomTime * 1.2));

        auto windowDb = [&] (double seconds)
        {
            const auto begin = (std::size_t) (seconds * sr), end = begin + (std::size_t) (0.05 * sr);
            double energy = 0;
            for (auto n = begin; n < end; ++n)
                energy += (double) out.left[n] * out.left[n] + (double) out.right[n] * out.right[n];
            return 10.0 * std::log10 (energy);
        };

        const auto t1 = 0.4 * roomTime, t2 = 1.0 * roomTime;
        const auto decibelsPerSecond = (windowDb (t1) - windowDb (t2)) / (t2 - t1);
        EXPECT_NEAR (decibelsPerSecond, 60.0 / roomTime, 0.15 * 60.0 / roomTime);
    }
}

TEST (EffectsRoom, LevelZeroLeavesTheFrameWhileTheTailRuns)
{
    Effects fx;
    EffectSettings s;
    s.room = 0.0f;
    s.roomTime = 6.0f;
    prepareAndConfigure (fx, 48000.0, s);
    settle (fx);

    const auto out = impulseResponse (fx, 1.0f, 4000);
    EXPECT_EQ (out.left[1493], 0.0f);
    EXPECT_NE (fx.lineDamp[0], 0.0f);

    // Raising the level brings in what the lines already hold.
    s.room = 1.0f;
    fx.configure (s, 120.0);
    settle (fx);
    std::array<float, 2> frame{0.0f, 0.0f};
    fx.process (frame);
    EXPECT_NE (frame[0], 0.0f);
    EXPECT_NE (frame[1], 0.0f);
}

TEST (EffectsRoom, LineGainsGlideToNewTargetsInTenMilliseconds)
{
    // After a reset every line starts at 0.7 and moves toward the gains for
    // the configured room time with the 10 ms smoothing.
    Effects fx;
    EffectSettings s;
    s.roomTime = 6.0f;
    prepareAndConfigure (fx, 48000.0, s);
    const auto targets = fx.lineGainTarget;

    for (int n = 0; n < 480; ++n)
    {
        std::array<float, 2> frame{0.0f, 0.0f};
        fx.process (frame);
    }

    for (std::size_t j = 0; j < 8; ++j)
    {
        const auto expected = targets[j] + (0.7 - targets[j]) * std::exp (-1.0);
        EXPECT_NEAR (fx.lineGain[j], expected, 0.002 * std::abs (targets[j] - 0.7)) << "line " << j;
    }
}

} // namespace
