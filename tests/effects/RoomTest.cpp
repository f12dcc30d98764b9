// Room reverb: first reflection, decay time, level and the line gains.

#include "effects/Room.h"
#include "EffectsTestSupport.h"
#include "effects/Kernels.h"
#include "effects/RoomNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

using vorl::Effects;
using vorl::EffectSettings;
using namespace vorl::test;

TEST (Room, FirstReflectionArrivesAfterTheShortestLine)
{
    const double sr = 48000.0;
    struct Case
    {
        float roomTone;
        double dampingHz;
    };
    // The damping frequency follows 1000 * 12^roomTone, so a tone of 0.5 gives about 3464 Hz.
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
        // 0.35 is the wet gain at a room amount of one. At tone 0.5, b is 1 - exp(-0.4534) =
        // 0.3646, so the product is 0.35 * 0.3646 * 0.18 * 0.4225 = 0.0097.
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

TEST (Room, TailFallsBy60DecibelsInTheRoomTime)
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
        // 1.2 room times hold both windows: at 0.6 s the render lasts 0.72 s and the later window
        // ends at 0.65 s.
        const auto out = impulseResponse (fx, 1.0f, (std::size_t) (sr * roomTime * 1.2));

        // Sums the squared samples of both channels over 2400 frames, hence 10 and not 20 times
        // the logarithm. The sum isn't divided by the window length, which cancels when two
        // windows are subtracted.
        auto windowDb = [&] (double seconds)
        {
            const auto begin = (std::size_t) (seconds * sr), end = begin + (std::size_t) (0.05 * sr);
            double energy = 0;
            for (auto n = begin; n < end; ++n)
                energy += (double) out.left[n] * out.left[n] + (double) out.right[n] * out.right[n];
            return 10.0 * std::log10 (energy);
        };

        // For 0.6 s the windows start at 0.24 s and 0.6 s and should differ by 36 dB, a slope of
        // 100 dB per second, with 15 either way allowed.
        const auto t1 = 0.4 * roomTime, t2 = 1.0 * roomTime;
        const auto decibelsPerSecond = (windowDb (t1) - windowDb (t2)) / (t2 - t1);
        EXPECT_NEAR (decibelsPerSecond, 60.0 / roomTime, 0.15 * 60.0 / roomTime);
    }
}

TEST (Room, LevelZeroLeavesTheFrameWhileTheTailRuns)
{
    Effects fx;
    EffectSettings s;
    s.room = 0.0f;
    s.roomTime = 6.0f;
    prepareAndConfigure (fx, 48000.0, s);
    settle (fx);

    const auto out = impulseResponse (fx, 1.0f, 4000);
    EXPECT_EQ (out.left[1493], 0.0f);
    EXPECT_NE (fx.view().stage<vorl::Room>().lineDamp[0], 0.0f);

    // Raising the level brings in what the lines already hold.
    s.room = 1.0f;
    fx.configure (s, 120.0);
    settle (fx);
    std::array<float, 2> frame{0.0f, 0.0f};
    fx.process (frame);
    EXPECT_NE (frame[0], 0.0f);
    EXPECT_NE (frame[1], 0.0f);
}

TEST (Room, LineGainsGlideToNewTargetsInTenMilliseconds)
{
    // After a reset every line starts at 0.7 and moves toward the gains for
    // the configured room time with the 10 ms smoothing.
    Effects fx;
    EffectSettings s;
    s.roomTime = 6.0f;
    prepareAndConfigure (fx, 48000.0, s);
    const auto targets = fx.view().lineGainTarget;

    // 480 frames are 10 ms, one time constant, in which the distance to the target shrinks to
    // exp(-1), about 0.37 of what it was. The gains move even though the frames are silent.
    for (int n = 0; n < 480; ++n)
    {
        std::array<float, 2> frame{0.0f, 0.0f};
        fx.process (frame);
    }

    for (std::size_t j = 0; j < 8; ++j)
    {
        const auto expected = targets[j] + (0.7 - targets[j]) * std::exp (-1.0);
        EXPECT_NEAR (fx.view().lineGain[j], expected, 0.002 * std::abs (targets[j] - 0.7)) << "line " << j;
    }
}

TEST (Room, RoomLineGainsFallBy60DecibelsInTheRoomTime)
{
    struct Case
    {
        float roomTime, firstLine, lastLine;
    };
    const Case cases[] = {{0.3f, 0.4886f, 0.2103f}, {1.8f, 0.8875f, 0.7712f}, {6.0f, 0.9648f, 0.9250f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.roomTime);
        Effects fx;
        auto s = neutralSettings();
        s.roomTime = c.roomTime;
        prepareAndConfigure (fx, 48000.0, s);

        EXPECT_NEAR (fx.view().lineGainTarget[0], c.firstLine, 5e-5);
        EXPECT_NEAR (fx.view().lineGainTarget[7], c.lastLine, 5e-5);

        for (std::size_t j = 0; j < 8; ++j)
        {
            // Circulating for roomTime seconds through line j alone loses 60 dB.
            const auto trips =
                c.roomTime * 48000.0 / (double) fx.view().stage<vorl::Room>().roomLines[j].size();
            EXPECT_NEAR (toDecibels (std::pow ((double) fx.view().lineGainTarget[j], trips)), -60.0, 1e-3);
            // Strictly falling gains mean that each line is longer than the one before: a longer
            // line makes fewer trips in the same time and must lose more on each.
            if (j > 0)
            {
                EXPECT_LT (fx.view().lineGainTarget[j], fx.view().lineGainTarget[j - 1]);
            }
        }

        // configure only sets the target; the frames glide toward it.
        EXPECT_EQ (fx.view().lineGain[0], 0.7f);
    }
}

// A finite value goes to the nearer limit, 0.3 or 6. One that isn't finite acts as 1.8, so
// positive infinity doesn't become 6.
TEST (Room, RoomTimeOutsideTheRangeActsAsItsLimit)
{
    const std::pair<float, float> cases[] = {
        {10.0f, 6.0f}, {0.1f, 0.3f}, {quietNaN, 1.8f}, {infinity, 1.8f}, {-infinity, 1.8f}};

    for (const auto& [given, actsAs] : cases)
    {
        SCOPED_TRACE (given);
        Effects a, b;
        auto s = neutralSettings();
        s.roomTime = given;
        prepareAndConfigure (a, 48000.0, s);
        s.roomTime = actsAs;
        prepareAndConfigure (b, 48000.0, s);
        EXPECT_EQ (a.view().lineGainTarget, b.view().lineGainTarget);
    }
}

} // namespace

#if VORL_HAVE_AVX2_KERNELS
// The AVX2 network must give the four-lane one's bits, whatever the batch's
// length (the eight-frame groups' last one is partial) and on values that
// reach subnormals, signed zeros and overflow.
TEST (RoomNetwork, EightLanesGiveTheFourLaneBits)
{
    if (!vorl::avx2KernelsAvailable())
        GTEST_SKIP() << "the processor has no AVX2";

    constexpr std::size_t column = vorl::maxBatchFrames;
    std::mt19937 random (20);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    // Both zeros, two subnormals, a value just above the smallest normal float, and two so near
    // the largest that adding two of the same sign overflows to infinity.
    const float odd[] = {0.0f, -0.0f, 1.0e-39f, -3.0e-40f, 1.2e-38f, 3.0e38f, -3.0e38f};
    const auto value = [&]
    {
        // Of the 16 picks, 0 to 6 take a value from the list, the even ones above them a value
        // scaled down to 1e-36, whose products with small factors slip into the subnormals, and
        // the odd ones an ordinary value.
        const auto pick = random() % 16;
        return pick < std::size (odd) ? odd[pick] : unit (random) * (pick % 2 == 0 ? 1.0e-36f : 1.0f);
    };

    for (const std::size_t frames : {1u, 5u, 8u, 9u, 16u, 23u, 31u, 32u})
    {
        SCOPED_TRACE (frames);
        std::vector<float> oldest (8 * column), damping (frames), gains (8 * frames), wet (frames),
            inL (frames), inR (frames), left (frames), right (frames), lineDamp (8);
        for (auto* values : {&oldest, &gains, &wet, &inL, &inR, &left, &right, &lineDamp})
            std::generate (values->begin(), values->end(), value);
        // Drawn apart from the other inputs to stay within 0 to 1, the range of a one-pole
        // coefficient.
        for (auto& d : damping)
            d = std::abs (unit (random));

        // Each form gets its own copies of what the network writes; with shared ones the second
        // would start from the first one's results.
        std::vector<float> stored[2] = {std::vector<float> (8 * column), std::vector<float> (8 * column)};
        std::vector<float> lefts[2] = {left, left}, rights[2] = {right, right},
                           damps[2] = {lineDamp, lineDamp};
        const float inputGains[8] = {0.18f, 0.18f, -0.18f, -0.18f, 0.18f, 0.18f, -0.18f, -0.18f};

        for (int form = 0; form < 2; ++form)
        {
            vorl::RoomNetworkBatch batch{};
            batch.oldest = oldest.data();
            batch.stored = stored[form].data();
            batch.column = column;
            batch.lineDamp = damps[form].data();
            batch.damping = damping.data();
            batch.gains = gains.data();
            batch.wet = wet.data();
            batch.inL = inL.data();
            batch.inR = inR.data();
            batch.left = lefts[form].data();
            batch.right = rights[form].data();
            batch.signs = &vorl::hadamardSigns[0][0];
            batch.inputGains = inputGains;
            batch.scale = vorl::Room::hadamardScale;
            batch.frames = frames;
            (form == 0 ? vorl::runRoomNetworkFourLanes : vorl::runRoomNetworkAvx2) (batch);
        }

        // Compares bytes, because == takes 0.0 and -0.0 as equal and a NaN, which overflowing sums
        // can leave, as unequal to itself.
        const auto sameBits = [] (const std::vector<float>& a, const std::vector<float>& b)
        { return std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0; };
        EXPECT_TRUE (sameBits (lefts[0], lefts[1]));
        EXPECT_TRUE (sameBits (rights[0], rights[1]));
        EXPECT_TRUE (sameBits (damps[0], damps[1]));
        // Line j begins at j * column, and only as many values as the batch has frames are
        // compared; the rest of the column lies outside the batch.
        for (std::size_t j = 0; j < 8; ++j)
            EXPECT_TRUE (std::equal (stored[0].begin() + (std::ptrdiff_t) (j * column),
                                     stored[0].begin() + (std::ptrdiff_t) (j * column + frames),
                                     stored[1].begin() + (std::ptrdiff_t) (j * column),
                                     [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }))
                << "line " << j;
    }
}
#endif
