/*
 * Drives the engine with settings and samples that are out of range or not finite and requires
 * exactly the result that a usable replacement gives. The settings and sample tests run one
 * scripted performance twice, once with the bad values and once with the replacements, and compare
 * the outputs frame by frame; each run builds its own engine, so nothing carries over. Further
 * checks cover the recorded history and a call to process before prepare.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
constexpr float infF = std::numeric_limits<float>::infinity();
constexpr double nanD = std::numeric_limits<double>::quiet_NaN();
constexpr double infD = std::numeric_limits<double>::infinity();

// Advances 0.03 radians a frame, about 229 Hz at 48 kHz, with a peak of 0.7. It depends on n
// alone, so two runs over the same frames get identical input.
float sine (std::int64_t n)
{
    return 0.7f * std::sin (0.03f * static_cast<float> (n));
}

struct Run
{
    StereoBuffer output;
    bool isLooping = false;
    std::int32_t loopLength = 0, startLength = 0, endLength = 0;
};

// Record, capture, hold (with the loop contracting) and release, all with one settings record.
Run runScenario (const Settings& settings, const std::function<float (std::int64_t)>& input = sine)
{
    Engine engine;
    engine.prepare (48000.0);
    Run run;
    std::int64_t n = 0;
    // The index n runs on across the phases, so the input has no jump at frames 20,000 and 50,000.
    // A base() loop sweeps over one beat, 24,000 frames at 120 BPM, and the 30,000 held frames
    // outlast that.
    for (const auto& [capture, frames] : {std::pair{false, 20000}, {true, 30000}, {false, 3000}})
    {
        auto out = feed (engine, input, input, n, frames, withCapture (settings, capture));
        run.output.left.insert (run.output.left.end(), out.left.begin(), out.left.end());
        run.output.right.insert (run.output.right.end(), out.right.begin(), out.right.end());
        n += frames;
        // Copied before the last phase, because the loop ends once the release has closed the gate
        // and isLooping then reads false.
        if (capture)
        {
            run.isLooping = engine.isLooping;
            run.loopLength = engine.loopLength;
            run.startLength = engine.startLength;
            run.endLength = engine.endLength;
        }
    }
    return run;
}

Settings base()
{
    Settings settings;
    settings.sweepBeats = 1.0;
    settings.decay = 0.6f;
    settings.crush = 0.3f;
    settings.effects.delay = 0.4f;
    settings.effects.room = 0.3f;
    settings.effects.chorus = 0.2f;
    return settings;
}

Settings manual (Settings settings)
{
    settings.manualMode = true;
    return settings;
}

struct SettingsCase
{
    const char* name;
    std::function<void (Settings&)> bad;
    // Applied to a second copy of the same starting settings, this writes the finite, in-range
    // value that the engine must treat the bad one as.
    std::function<void (Settings&)> equivalent;
    // Set for the tighten rows, since TIGHTEN shortens the loop in manual mode.
    bool manualMode = false;
};
} // namespace

TEST (BadInput, OutOfRangeAndNonFiniteSettingsBehaveLikeTheirReplacements)
{
    // Two rules are at work. A finite value goes to the nearest limit, so a bpm of 1000 becomes
    // 300 and 1 becomes 30. A NaN or an infinity goes to a fixed fallback, whatever its sign: bpm
    // +inf gives 120, not the upper limit, and decay -inf gives 1, not 0. A changed limit or
    // fallback in the engine has to be matched here.
    const SettingsCase cases[] = {
        {"bpm NaN", [] (Settings& s) { s.bpm = nanD; }, [] (Settings& s) { s.bpm = 120.0; }},
        {"bpm +inf", [] (Settings& s) { s.bpm = infD; }, [] (Settings& s) { s.bpm = 120.0; }},
        {"bpm -inf", [] (Settings& s) { s.bpm = -infD; }, [] (Settings& s) { s.bpm = 120.0; }},
        {"bpm too fast", [] (Settings& s) { s.bpm = 1000.0; }, [] (Settings& s) { s.bpm = 300.0; }},
        {"bpm too slow", [] (Settings& s) { s.bpm = 1.0; }, [] (Settings& s) { s.bpm = 30.0; }},
        {"decay NaN", [] (Settings& s) { s.decay = nanF; }, [] (Settings& s) { s.decay = 1.0f; }},
        {"decay -inf", [] (Settings& s) { s.decay = -infF; }, [] (Settings& s) { s.decay = 1.0f; }},
        {"decay below 0", [] (Settings& s) { s.decay = -3.0f; }, [] (Settings& s) { s.decay = 0.0f; }},
        {"decay above 1", [] (Settings& s) { s.decay = 7.0f; }, [] (Settings& s) { s.decay = 1.0f; }},
        {"tighten NaN", [] (Settings& s) { s.tighten = nanF; }, [] (Settings& s) { s.tighten = 0.0f; }, true},
        {"tighten +inf", [] (Settings& s) { s.tighten = infF; }, [] (Settings& s) { s.tighten = 0.0f; },
         true},
        {"tighten -0.5", [] (Settings& s) { s.tighten = -0.5f; }, [] (Settings& s) { s.tighten = 0.0f; },
         true},
        {"tighten 3", [] (Settings& s) { s.tighten = 3.0f; }, [] (Settings& s) { s.tighten = 1.0f; }, true},
        {"output gain 5", [] (Settings& s) { s.outputGain = 5.0f; },
         [] (Settings& s) { s.outputGain = 2.0f; }},
        {"output gain -1", [] (Settings& s) { s.outputGain = -1.0f; },
         [] (Settings& s) { s.outputGain = 0.0f; }},
        {"output gain NaN", [] (Settings& s) { s.outputGain = nanF; },
         [] (Settings& s) { s.outputGain = 1.0f; }},
        {"mix -1", [] (Settings& s) { s.mix = -1.0f; }, [] (Settings& s) { s.mix = 0.0f; }},
        {"mix 2", [] (Settings& s) { s.mix = 2.0f; }, [] (Settings& s) { s.mix = 1.0f; }},
        {"mix NaN", [] (Settings& s) { s.mix = nanF; }, [] (Settings& s) { s.mix = 1.0f; }},
        {"crush 9", [] (Settings& s) { s.crush = 9.0f; }, [] (Settings& s) { s.crush = 1.0f; }},
        {"crush -1", [] (Settings& s) { s.crush = -1.0f; }, [] (Settings& s) { s.crush = 0.0f; }},
        {"crush NaN", [] (Settings& s) { s.crush = nanF; }, [] (Settings& s) { s.crush = 0.0f; }},
        {"start beats 100", [] (Settings& s) { s.startBeats = 100.0; },
         [] (Settings& s) { s.startBeats = 8.0; }},
        {"start beats 0", [] (Settings& s) { s.startBeats = 0.0; },
         [] (Settings& s) { s.startBeats = 0.015625; }},
        {"start beats NaN", [] (Settings& s) { s.startBeats = nanD; },
         [] (Settings& s) { s.startBeats = 1.0; }},
        {"end beats -inf", [] (Settings& s) { s.endBeats = -infD; },
         [] (Settings& s) { s.endBeats = 0.0625; }},
        {"end beats NaN", [] (Settings& s) { s.endBeats = nanD; }, [] (Settings& s) { s.endBeats = 0.0625; }},
        {"sweep beats 0", [] (Settings& s) { s.sweepBeats = 0.0; },
         [] (Settings& s) { s.sweepBeats = 0.25; }},
        {"sweep beats 1000", [] (Settings& s) { s.sweepBeats = 1000.0; },
         [] (Settings& s) { s.sweepBeats = 64.0; }},
        {"sweep beats NaN", [] (Settings& s) { s.sweepBeats = nanD; },
         [] (Settings& s) { s.sweepBeats = 8.0; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bad = c.manualMode ? manual (base()) : base();
        // Copied before either edit is made, so the two records differ in the field under test and
        // nowhere else.
        auto equivalent = bad;
        c.bad (bad);
        c.equivalent (equivalent);

        const auto expected = runScenario (equivalent);
        const auto actual = runScenario (bad);
        ASSERT_EQ (actual.output.left.size(), expected.output.left.size());
        for (std::size_t i = 0; i < actual.output.left.size(); ++i)
        {
            // Equality alone would let two infinities of the same sign pass, so both channels must
            // also be finite.
            ASSERT_TRUE (std::isfinite (actual.output.left[i]) && std::isfinite (actual.output.right[i]))
                << i;
            ASSERT_EQ (actual.output.left[i], expected.output.left[i]) << i;
            ASSERT_EQ (actual.output.right[i], expected.output.right[i]) << i;
        }
        EXPECT_TRUE (actual.isLooping);
        EXPECT_EQ (actual.loopLength, expected.loopLength);
        EXPECT_EQ (actual.startLength, expected.startLength);
        EXPECT_EQ (actual.endLength, expected.endLength);
    }
}

TEST (BadInput, NonFiniteSamplesCountAsSilenceForOutputAndRecording)
{
    // Single bad frames fall at 3, 1000, 1997 and so on, and frames 25,001 to 25,299 form a solid
    // run. In the scenario that run arrives while the loop is held, since capture starts at frame
    // 20,000.
    const auto isBad = [] (std::int64_t n) { return n % 997 == 3 || (n > 25000 && n < 25300); };
    // Cycles through the three kinds: frame 3 is NaN, frame 1000 is +inf and frame 1997 is -inf.
    const auto badValue = [] (std::int64_t n) { return n % 3 == 0 ? nanF : (n % 3 == 1 ? infF : -infF); };
    const auto withHoles = [&] (std::int64_t n) { return isBad (n) ? badValue (n) : sine (n); };
    const auto withZeros = [&] (std::int64_t n) { return isBad (n) ? 0.0f : sine (n); };

    Settings settings = base();
    settings.mix = 0.7f;
    const auto expected = runScenario (settings, withZeros);
    const auto actual = runScenario (settings, withHoles);
    for (std::size_t i = 0; i < actual.output.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (actual.output.left[i]) && std::isfinite (actual.output.right[i])) << i;
        ASSERT_EQ (actual.output.left[i], expected.output.left[i]) << i;
        ASSERT_EQ (actual.output.right[i], expected.output.right[i]) << i;
    }

    // And what was recorded: the loop played from a region that held the holes.
    Engine engine;
    engine.prepare (48000.0);
    // Nothing is captured here and the 30,000 frames include the solid run, so history index n can
    // be compared directly with input frame n.
    feed (engine, withHoles, withHoles, 0, 30000, Settings{});
    for (std::int64_t n = 0; n < 30000; ++n)
    {
        ASSERT_EQ (engine.view().historyLeft[static_cast<std::size_t> (n)], withZeros (n)) << n;
        ASSERT_EQ (engine.view().historyRight[static_cast<std::size_t> (n)], withZeros (n)) << n;
    }
    // Energy is a mean of squares, so one NaN or infinity let into a hop would make its whole bin
    // non-finite.
    for (const auto& bin : engine.view().energyBins)
        ASSERT_TRUE (std::isfinite (bin.energy));
}

TEST (BadInput, ProcessBeforePrepareLeavesTheBuffersUntouched)
{
    Engine engine;
    std::vector<float> left{0.5f, nanF, -infF, 0.25f};
    std::vector<float> right{-0.5f, 1.0e30f, infF, -0.25f};
    const auto leftBefore = left;
    const auto rightBefore = right;

    Settings settings;
    settings.capture = true;
    engine.process (left.data(), right.data(), 4, settings);

    // Bytes are compared because NaN is unequal to itself, so an element-wise float comparison
    // would fail on an untouched buffer.
    EXPECT_EQ (std::memcmp (left.data(), leftBefore.data(), left.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (right.data(), rightBefore.data(), right.size() * sizeof (float)), 0);
    EXPECT_FALSE (engine.isLooping);
    // The unprepared call must not register the press either: a stored high capture would hide a
    // rising edge.
    EXPECT_FALSE (engine.view().lastCapture);
}
