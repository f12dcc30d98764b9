// The seam inside a repeat: a repeat that starts at an onset inside the
// captured region reads on to the region's end and wraps to its start, which
// joins the region's newest frame to its oldest. Measured on the engine's
// output: a click is a second difference far above the repeat's own edges.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr std::int64_t captureAt = 48000;          // one second recorded first
constexpr std::int64_t pingAt = captureAt - 12000; // a quarter second before the capture
constexpr std::int32_t beat = 24000;               // one beat at 120 BPM
constexpr std::int32_t fade = 48;                  // 1 ms

// A 97 Hz sine with a short ping on it (10 ms at 3 kHz), loud enough that
// its energy marks the onset the repeat starts at.
float sineAndPing (std::int64_t n)
{
    const double twoPi = 6.283185307179586;
    // at its peaks, of opposite sign, where the region begins and ends
    auto x = 0.25 * std::cos (twoPi * 97.0 * (double) n / sampleRate);
    const auto sincePing = n - pingAt;
    if (sincePing >= 0 && sincePing < 480)
        x += 0.8 * std::sin (twoPi * 3000.0 * (double) sincePing / sampleRate) *
             (1.0 - (double) sincePing / 480.0);
    return (float) x;
}

// A one-beat loop that does not contract unless TIGHTEN moves.
Settings oneBeatLoop (float tighten = 0.0f)
{
    Settings settings;
    settings.bpm = 120.0;
    settings.startBeats = 1.0;
    settings.endBeats = 0.015625;
    settings.manualMode = true;
    settings.tighten = tighten;
    return settings;
}

// Records the fixture and captures with the first frame of the loop, whose
// output starts out; returns where the read wraps in the repeat.
std::int32_t captureSineAndPing (Engine& engine, std::vector<float>& out)
{
    engine.prepare (sampleRate);
    feed (engine, sineAndPing, sineAndPing, 0, captureAt, oneBeatLoop());
    out = {processFrame (engine, sineAndPing (captureAt), 0.0f, withCapture (oneBeatLoop(), true))[0]};
    return engine.startLength - engine.view().onsetOffset;
}

// Plays on, frame by frame, until the output holds the given number of
// frames since the capture, with the settings the callback gives for each.
template <typename SettingsAt>
void playLoop (Engine& engine, std::vector<float>& out, std::int64_t frames, SettingsAt settingsAt)
{
    for (auto t = (std::int64_t) out.size(); t < frames; ++t)
        out.push_back (
            processFrame (engine, sineAndPing (captureAt + t), 0.0f, withCapture (settingsAt (t), true))[0]);
}

// What a 1 ms fade of the cosine to silence and back can make: its
// amplitude over the fade, plus the cosine's own second difference, with a
// quarter to spare. A step at the seam is a hundred times this.
double fadedLevel()
{
    const double amplitude = 0.25, step = 6.283185307179586 * 97.0 / sampleRate;
    return 1.25 * (amplitude / fade + amplitude * step * step);
}
} // namespace

TEST (RepeatSeam, WrapFromTheRegionsEndToItsStartIsFadedLikeTheEdges)
{
    Engine engine;
    std::vector<float> out;
    const auto wrap = captureSineAndPing (engine, out);
    ASSERT_EQ (engine.startLength, beat);
    ASSERT_GT (wrap, 4 * fade) << "the onset lies inside the region";
    ASSERT_LT (wrap, beat - 4 * fade);

    playLoop (engine, out, 3 * beat, [] (std::int64_t) { return oneBeatLoop(); });

    // the second and third repeats, past the gate's opening
    for (int repeat = 1; repeat < 3; ++repeat)
    {
        const std::int64_t seam = (std::int64_t) repeat * beat + wrap;
        const auto atSeam = largestSecondDifference (out, seam - 2 * fade, seam + 2 * fade + 2);
        EXPECT_LE (atSeam, fadedLevel()) << "repeat " << repeat;
    }
}

TEST (RepeatSeam, SeamOfTheOldRepeatInsideAManualCrossfadeIsFaded)
{
    Engine engine;
    std::vector<float> out;
    const auto wrap = captureSineAndPing (engine, out);

    // In the third repeat TIGHTEN moves 24 frames before the seam, to a
    // shorter repeat that still reaches it: the old repeat, at 0.9 of the
    // 5 ms crossfade, passes its seam inside it (and the new one with it).
    const std::int64_t change = 2 * beat + wrap - 24;
    playLoop (engine, out, change + 2000,
              [change] (std::int64_t t) { return oneBeatLoop (t < change ? 0.0f : 0.05f); });
    ASSERT_LT (engine.loopLength, beat) << "a crossfade took place";
    ASSERT_GT (engine.loopLength, wrap + 240);

    EXPECT_LE (largestSecondDifference (out, change, change + 242), fadedLevel());
}

TEST (RepeatSeam, JoinsBetweenTheRepeatsOfAContractingLoopAreFaded)
{
    // A plain cosine: the repeats start at the region's start, and each join
    // goes from the region's faded end to its faded start.
    const auto cosine = [] (std::int64_t n)
    { return (float) (0.25 * std::cos (6.283185307179586 * 97.0 * (double) n / sampleRate)); };
    Settings settings = oneBeatLoop();
    settings.manualMode = false;
    settings.sweepBeats = 1.0; // from a beat down to a 64th within one beat

    Engine engine;
    engine.prepare (sampleRate);
    feed (engine, cosine, cosine, 0, captureAt, settings);
    settings.capture = true;

    std::vector<float> out;
    std::vector<std::int64_t> joins;
    for (std::int64_t t = 0; t < 3 * beat; ++t)
    {
        out.push_back (processFrame (engine, cosine (captureAt + t), 0.0f, settings)[0]);
        if (engine.view().playPosition == 0)
            joins.push_back (t);
    }
    ASSERT_GT (joins.size(), 20u) << "the loop contracted";
    ASSERT_EQ (engine.loopLength, engine.endLength);

    for (const auto join : joins)
    {
        if (join > 2 * fade) // past the gate's opening
        {
            EXPECT_LE (largestSecondDifference (out, join - 2 * fade, join + 2 * fade + 2), fadedLevel())
                << "join at " << join;
        }
    }
}
