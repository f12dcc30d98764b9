// The remembered manual rule must give, call after call, exactly the length the
// plain rule gives: the power truncated to whole frames within the two ends.
// The sequences aim at where a shortcut could go wrong: tightens whose power
// lies within a few ulps of a whole frame, reached from a remembered power
// near and far away, every float tighten in a stretch, jumps, the ends 0 and 1,
// a ratio of 1 and the shortest and longest loops.

#include "engine/LoopRules.h"
#include "engine/ManualLength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace vorl;

namespace
{
std::int32_t plainLength (std::int32_t start, std::int32_t end, double tighten)
{
    const double frames = contractedLength<double> (start, end, tighten);
    return std::clamp (static_cast<std::int32_t> (frames), end, start);
}

// Feeds one sequence of tightens to a fresh rule; the first mismatch fails.
void expectPlainLengths (std::int32_t start, std::int32_t end, const std::vector<double>& tightens,
                         const std::string& what)
{
    ManualLength rule;
    for (std::size_t i = 0; i < tightens.size(); ++i)
    {
        const auto expected = plainLength (start, end, tightens[i]);
        const auto got = rule.at (start, end, tightens[i]);
        if (got != expected)
        {
            ADD_FAILURE() << what << ": start " << start << ", end " << end << ", step " << i << ", tighten "
                          << tightens[i] << ": " << got << " frames, not " << expected;
            return;
        }
    }
}

// The tighten at which the exact law reaches `frames`.
double tightenAt (std::int32_t start, std::int32_t end, double frames)
{
    return std::log (frames / start) / std::log (static_cast<double> (end) / start);
}

struct Lengths
{
    std::int32_t start, end;
};

// Shortest loop, one beat to a 1/64 at 48 kHz and 120 BPM, sixteen seconds
// at 384 kHz to its shortest, and ends a frame apart.
const Lengths lengthCases[] = {{16, 16},      {17, 16},         {24000, 1500},      {96000, 24000},
                               {6144000, 16}, {6144000, 96000}, {6144000, 6143999}, {1000, 999}};
} // namespace

TEST (ManualLength, TightensNextToEveryFrameEdgeGiveThePlainLength)
{
    std::mt19937_64 rng (20);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    for (const auto& c : lengthCases)
    {
        if (c.end >= c.start)
            continue;
        // Up to 400 frame edges spread over the whole range.
        const std::int32_t stride = std::max (1, (c.start - c.end) / 400);
        for (std::int32_t frames = c.end; frames <= c.start; frames += stride)
        {
            const double edge = tightenAt (c.start, c.end, frames);
            std::vector<double> over;
            for (int ulps = -24; ulps <= 24; ++ulps)
            {
                double t = edge;
                for (int k = 0; k < std::abs (ulps); ++k)
                    t = std::nextafter (t, ulps < 0 ? -1.0 : 2.0);
                if (0.0 <= t && t <= 1.0)
                    over.push_back (t);
            }

            // A power remembered from near and far away, then ulp steps over
            // the edge from below and back from above.
            for (const double away : {1.0e-2, 1.0e-3, 1.0e-4, 1.0e-7})
            {
                std::vector<double> tightens{std::clamp (edge + away * unit (rng), 0.0, 1.0)};
                tightens.insert (tightens.end(), over.begin(), over.end());
                tightens.insert (tightens.end(), over.rbegin(), over.rend());
                expectPlainLengths (c.start, c.end, tightens, "ulp steps over an edge");
            }
        }
    }
}

TEST (ManualLength, RandomWalksAndJumpsGiveThePlainLength)
{
    struct Walk
    {
        const char* name;
        double stepSize; // largest step; 0: jumps anywhere in 0..1
        bool asFloat;    // tightens as the knob's float gives them
    };
    const Walk walks[] = {
        {"sub-frame float steps", 1.0e-5, true},
        {"ulp-sized steps", 1.0e-15, false},
        {"steps of a few frames", 1.0e-3, true},
        {"steps beyond the series", 0.05, false},
        {"jumps", 0.0, false},
    };

    std::mt19937_64 rng (21);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (const auto& walk : walks)
        for (const auto& c : lengthCases)
        {
            std::vector<double> tightens;
            double t = unit (rng);
            for (int n = 0; n < 4000; ++n)
            {
                t = walk.stepSize == 0.0 ? unit (rng) : t + walk.stepSize * (2.0 * unit (rng) - 1.0);
                // Now and then a step onto either end, and a held value.
                if (n % 500 == 7)
                    t = n % 1000 == 7 ? 0.0 : 1.0;
                t = std::clamp (t, 0.0, 1.0);
                if (walk.asFloat)
                    t = static_cast<float> (t);
                tightens.push_back (t);
                if (n % 300 == 0)
                    tightens.push_back (t);
            }
            expectPlainLengths (c.start, c.end, tightens, walk.name);
        }
}

TEST (ManualLength, EveryFloatTightenInAStretchGivesThePlainLength)
{
    // The knob is a float: walk each of them in turn, up and then down, where
    // the length moves about a frame per float and where it moves a fraction.
    const struct
    {
        Lengths lengths;
        float from;
    } stretches[] = {
        {{6144000, 16}, 0.25f}, {{6144000, 16}, 0.875f}, {{24000, 1500}, 0.5f}, {{96000, 24000}, 0.0f}};

    for (const auto& s : stretches)
    {
        std::vector<double> tightens;
        float t = s.from;
        for (int n = 0; n < 1 << 16; ++n, t = std::nextafter (t, 2.0f))
            tightens.push_back (t);
        for (int n = 0; n < 1 << 16; ++n, t = std::nextafter (t, -1.0f))
            tightens.push_back (t);
        expectPlainLengths (s.lengths.start, s.lengths.end, tightens, "every float");
    }
}

TEST (ManualLength, NewEndsForgetTheRememberedLength)
{
    // The same and nearby tightens after the ends change must not reuse
    // anything of the old ends.
    ManualLength rule;
    const Lengths sequence[] = {{24000, 1500}, {24001, 1500},  {24000, 1501}, {16, 16},
                                {24000, 1500}, {96000, 24000}, {96000, 1500}};
    for (int round = 0; round < 2; ++round)
        for (const auto& c : sequence)
            for (const double t : {0.3, 0.3 + 1.0e-4, 0.0, 1.0, 0.3 + 2.0e-4, 0.3})
                EXPECT_EQ (rule.at (c.start, c.end, t), plainLength (c.start, c.end, t))
                    << c.start << " to " << c.end << " at " << t;
}
