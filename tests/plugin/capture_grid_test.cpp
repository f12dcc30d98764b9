// Capture and release on a musical grid, the scheduling alone (no JUCE): the
// frame where the engine's gate changes, with a host position that plays on,
// loops back or changes tempo, with a grid counted from a transport start or
// reset when there is no position, presses just after a line, and no grid.

#include "plugin/CaptureGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int framesPerBeatAt120 = 24000;

// The host's timeline: its position in beats and tempo at a frame, where it
// cuts blocks short (loop ends, tempo changes), and where it jumps.
struct Timeline
{
    std::function<std::optional<double> (std::int64_t)> beatsAt = [] (std::int64_t) { return std::nullopt; };
    std::function<double (std::int64_t)> bpmAt = [] (std::int64_t) { return 120.0; };
    std::vector<std::int64_t> cuts;
};

// One thing a player does: the gate asked for from `frame` on.
struct Press
{
    std::int64_t frame;
    bool gate;
};

struct Change
{
    std::int64_t frame;
    bool gate;
    std::optional<int> line;
};

// Drives the grid the way the processor does and returns every gate change
// with the frame it acts at.
std::vector<Change> run (CaptureGrid& grid, const Timeline& timeline, std::vector<Press> presses,
                         double stepBeats, int blockSize, std::int64_t totalFrames)
{
    std::vector<Change> changes;
    bool gate = grid.gate();
    std::size_t next = 0;
    for (std::int64_t start = 0; start < totalFrames;)
    {
        std::int64_t end = std::min (start + blockSize, totalFrames);
        for (const auto cut : timeline.cuts)
            if (cut > start && cut < end)
                end = cut;
        const int frames = (int) (end - start);
        grid.beginBlock (timeline.beatsAt (start), timeline.bpmAt (start), stepBeats, frames);
        int done = 0;
        const auto note = [&]
        {
            if (grid.gate() != gate)
            {
                gate = grid.gate();
                changes.push_back ({start + done, gate, grid.takeLine()});
            }
        };
        const auto runUntil = [&] (int until)
        {
            note();
            while (done < until)
            {
                done = grid.nextChange (done, until);
                grid.advanceTo (done);
                note();
            }
        };
        while (next < presses.size() && presses[next].frame < end)
        {
            runUntil ((int) (presses[next].frame - start));
            grid.ask (presses[next].gate, done);
            note();
            ++next;
        }
        runUntil (frames);
        grid.endBlock();
        start = end;
    }
    return changes;
}

CaptureGrid preparedGrid()
{
    CaptureGrid grid;
    grid.prepare (rate);
    return grid;
}

// A host that plays from beat `fromBeats` at a steady 120 BPM.
Timeline playingFrom (double fromBeats)
{
    Timeline timeline;
    timeline.beatsAt = [fromBeats] (std::int64_t frame)
    { return std::optional<double> (fromBeats + (double) frame / framesPerBeatAt120); };
    return timeline;
}

const int blockSizes[] = {1, 37, 256, 512};

// Runs a fresh grid at each of those block sizes and hands each run's gate
// changes to `check`.
template <typename Check>
void atEveryBlockSize (const Timeline& timeline, const std::vector<Press>& presses, double stepBeats,
                       std::int64_t totalFrames, Check check)
{
    for (const int blockSize : blockSizes)
    {
        SCOPED_TRACE (blockSize);
        auto grid = preparedGrid();
        check (run (grid, timeline, presses, stepBeats, blockSize, totalFrames));
    }
}
} // namespace

TEST (CaptureGridHost, ACaptureActsOnTheNextLineAtEveryBlockSize)
{
    // From beat 0.5, a press at frame 3000 (an eighth and a bit past beat 0,
    // too late to count for it) waits for beat 1, 12000 frames in; a release
    // at frame 40000 (beat 2.17, too late for beat 2) waits for beat 3.
    atEveryBlockSize (playingFrom (0.5), {{3000, true}, {40000, false}}, 1.0, 80000,
                      [] (const std::vector<Change>& changes)
                      {
                          ASSERT_EQ (changes.size(), 2u);
                          EXPECT_EQ (changes[0].frame, 12000);
                          EXPECT_TRUE (changes[0].gate);
                          EXPECT_EQ (changes[0].line, 0);
                          EXPECT_EQ (changes[1].frame, 60000);
                          EXPECT_FALSE (changes[1].gate);
                      });
}

TEST (CaptureGridHost, APositionInWholeTicksStillGivesTheLineToTheFrame)
{
    // A host that reports its position in ticks of 1/1920 beat (Ardour's
    // VST3), 12.5 frames at 120 BPM: a block that starts between two ticks
    // must not move the line by the rounding.
    Timeline timeline;
    timeline.beatsAt = [] (std::int64_t frame)
    { return std::optional<double> (std::round ((double) frame / framesPerBeatAt120 * 1920.0) / 1920.0); };
    for (const int blockSize : {37, 100, 128, 1000})
    {
        SCOPED_TRACE (blockSize);
        auto grid = preparedGrid();
        const auto changes = run (grid, timeline, {{100000, true}}, 1.0, blockSize, 130000);
        ASSERT_EQ (changes.size(), 1u);
        EXPECT_EQ (changes[0].frame, 120000);
    }
}

TEST (CaptureGridHost, FollowsTheHostsLoopJumpsBack)
{
    // The host loops beats 1.8..2.6: at beat 2.6 (frame 31200 from beat 1.3)
    // it jumps back to 1.8. A press at beat 2.45 would wait until beat 3 on a
    // straight run; here the next line is beat 2.0 after the jump.
    Timeline timeline;
    const std::int64_t loopEnd = (std::int64_t) ((2.6 - 1.3) * framesPerBeatAt120);
    const std::int64_t loopLength = (std::int64_t) ((2.6 - 1.8) * framesPerBeatAt120);
    timeline.beatsAt = [=] (std::int64_t frame)
    {
        const auto inLoop = frame < loopEnd ? frame : loopEnd + (frame - loopEnd) % loopLength;
        const double beats = frame < loopEnd ? 1.3 + (double) inLoop / framesPerBeatAt120
                                             : 1.8 + (double) (inLoop - loopEnd) / framesPerBeatAt120;
        return std::optional<double> (beats);
    };
    for (std::int64_t cut = loopEnd; cut < 200000; cut += loopLength)
        timeline.cuts.push_back (cut);

    const std::int64_t press = (std::int64_t) ((2.45 - 1.3) * framesPerBeatAt120);
    const std::int64_t lineAfterJump = loopEnd + (std::int64_t) (0.2 * framesPerBeatAt120);
    atEveryBlockSize (timeline, {{press, true}}, 1.0, 80000,
                      [=] (const std::vector<Change>& changes)
                      {
                          ASSERT_EQ (changes.size(), 1u);
                          EXPECT_EQ (changes[0].frame, lineAfterJump);
                      });
}

TEST (CaptureGridHost, AJumpThatLandsOnALineActsThere)
{
    // Beats 0..3.5 then back to beat 2 exactly: a press at beat 3.2 acts at
    // the jump, the host's beat 2.
    Timeline timeline;
    const std::int64_t loopEnd = (std::int64_t) (3.5 * framesPerBeatAt120);
    timeline.beatsAt = [=] (std::int64_t frame)
    {
        const double beats = frame < loopEnd ? (double) frame / framesPerBeatAt120
                                             : 2.0 + (double) (frame - loopEnd) / framesPerBeatAt120;
        return std::optional<double> (beats);
    };
    timeline.cuts = {loopEnd};
    atEveryBlockSize (timeline, {{(std::int64_t) (3.2 * framesPerBeatAt120), true}}, 1.0, 100000,
                      [=] (const std::vector<Change>& changes)
                      {
                          ASSERT_EQ (changes.size(), 1u);
                          EXPECT_EQ (changes[0].frame, loopEnd);
                      });
}

TEST (CaptureGridHost, FollowsATempoChange)
{
    // 120 BPM until frame 30000 (beat 1.25), then 90 BPM: 32000 frames a
    // beat. A half-beat grid's next line after a press at frame 31000 is beat
    // 1.5, 0.25 beats = 8000 frames after the change.
    constexpr std::int64_t change = 30000;
    Timeline timeline;
    timeline.beatsAt = [] (std::int64_t frame)
    {
        const double beats =
            frame < change ? (double) frame / framesPerBeatAt120 : 1.25 + (double) (frame - change) / 32000.0;
        return std::optional<double> (beats);
    };
    timeline.bpmAt = [] (std::int64_t frame) { return frame < change ? 120.0 : 90.0; };
    timeline.cuts = {change};
    atEveryBlockSize (timeline, {{31000, true}}, 0.5, 60000,
                      [] (const std::vector<Change>& changes)
                      {
                          ASSERT_EQ (changes.size(), 1u);
                          EXPECT_EQ (changes[0].frame, change + 8000);
                      });
}

TEST (CaptureGridCounted, WithoutAPositionTheGridCountsFromTheLastRestart)
{
    // No host position: lines every 1/8 (0.5 beat, 12000 frames at 120 BPM)
    // from the restart of the count, which comes 7777 frames in (a block cut
    // short), so the lines fall 12000 frames apart from there whatever came
    // before; the count goes on across blocks at the current tempo.
    for (const int blockSize : blockSizes)
    {
        SCOPED_TRACE (blockSize);
        auto grid = preparedGrid();
        Timeline none;
        run (grid, none, {}, 0.5, blockSize, 7777); // some time before the restart
        grid.restartCount();
        const auto changes = run (grid, none, {{20000, true}, {52000, false}}, 0.5, blockSize, 80000);
        ASSERT_EQ (changes.size(), 2u);
        EXPECT_EQ (changes[0].frame, 24000);
        EXPECT_EQ (changes[1].frame, 60000);
    }
}

TEST (CaptureGridCounted, AResetDropsWhatIsArmedAndRestartsTheCount)
{
    auto grid = preparedGrid();
    Timeline none;
    run (grid, none, {{5000, true}}, 1.0, 256, 10000); // armed, line at 24000 not reached
    EXPECT_TRUE (grid.captureArmed());
    grid.reset();
    EXPECT_FALSE (grid.captureArmed());
    EXPECT_FALSE (grid.gate());
    const auto changes = run (grid, none, {{3000, true}}, 1.0, 256, 30000);
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes[0].frame, 24000);
}

TEST (CaptureGridLate, APressJustAfterALineCountsForIt)
{
    // The window is a quarter of the step, at most 60 ms (2880 frames): 1500
    // frames for 1/16 at 120 BPM, 2880 for a bar.
    struct Case
    {
        double stepBeats;
        int window;
    };
    for (const auto c : {Case{0.25, 1500}, Case{1.0, 2880}, Case{4.0, 2880}})
    {
        const auto stepFrames = (std::int64_t) (c.stepBeats * framesPerBeatAt120);
        for (const int blockSize : {1, 37, 512})
        {
            SCOPED_TRACE (testing::Message() << c.stepBeats << " beats, block " << blockSize);
            {
                auto grid = preparedGrid();
                EXPECT_EQ (run (grid, playingFrom (0.0), {}, c.stepBeats, blockSize, 1).size(), 0u);
                EXPECT_EQ (grid.lateWindow(), c.window);
            }
            for (const int late : {0, 1, c.window})
            {
                auto grid = preparedGrid();
                const auto changes = run (grid, playingFrom (0.0), {{stepFrames + late, true}}, c.stepBeats,
                                          blockSize, 3 * stepFrames);
                ASSERT_EQ (changes.size(), 1u);
                EXPECT_EQ (changes[0].frame, stepFrames + late) << late;
                EXPECT_EQ (changes[0].line, late);
            }
            auto grid = preparedGrid();
            const auto changes = run (grid, playingFrom (0.0), {{stepFrames + c.window + 1, true}},
                                      c.stepBeats, blockSize, 3 * stepFrames);
            ASSERT_EQ (changes.size(), 1u);
            EXPECT_EQ (changes[0].frame, 2 * stepFrames);
            EXPECT_EQ (changes[0].line, 0);
        }
    }
}

TEST (CaptureGridLate, ALineCountsForOneChangeOnly)
{
    // A capture that acted on beat 1 is not released by a press 100 frames
    // later for that same line: the release waits for beat 2.
    auto grid = preparedGrid();
    const auto changes = run (grid, playingFrom (0.0), {{20000, true}, {24100, false}}, 1.0, 64, 60000);
    ASSERT_EQ (changes.size(), 2u);
    EXPECT_EQ (changes[0].frame, 24000);
    EXPECT_EQ (changes[1].frame, 48000);
}

TEST (CaptureGridArmed, AReleaseBeforeTheLineCancelsTheArmedCapture)
{
    auto grid = preparedGrid();
    run (grid, playingFrom (0.0), {{5000, true}}, 1.0, 256, 6000);
    EXPECT_TRUE (grid.captureArmed());
    EXPECT_FALSE (grid.gate());
    const auto changes = run (grid, playingFrom (0.25), {{1000, false}}, 1.0, 256, 60000);
    EXPECT_TRUE (changes.empty());
    EXPECT_FALSE (grid.captureArmed());
    EXPECT_FALSE (grid.releaseArmed());
}

TEST (CaptureGridArmed, ARestartWaitsForTheLine)
{
    auto grid = preparedGrid();
    run (grid, playingFrom (0.0), {{0, true}}, 1.0, 100, 100); // on beat 0: at once
    ASSERT_TRUE (grid.gate());
    grid.beginBlock (0.5, 120.0, 1.0, 12000);
    grid.askRestart (10);
    EXPECT_TRUE (grid.captureArmed());
    EXPECT_FALSE (grid.takeRestart());
    EXPECT_EQ (grid.nextChange (10, 12000), 12000);
    grid.advanceTo (12000);
    grid.endBlock();
    grid.beginBlock (1.0, 120.0, 1.0, 100);
    EXPECT_TRUE (grid.takeRestart());
    EXPECT_FALSE (grid.takeRestart());
    EXPECT_FALSE (grid.captureArmed());
}

TEST (CaptureGridOff, WithoutAGridEveryChangeActsAtOnce)
{
    atEveryBlockSize (playingFrom (0.3), {{1234, true}, {5555, false}}, 0.0, 8000,
                      [] (const std::vector<Change>& changes)
                      {
                          ASSERT_EQ (changes.size(), 2u);
                          EXPECT_EQ (changes[0].frame, 1234);
                          EXPECT_EQ (changes[1].frame, 5555);
                          EXPECT_FALSE (changes[0].line.has_value());
                      });
}

TEST (CaptureGridOff, TurningTheGridOffActsOnWhatIsArmed)
{
    auto grid = preparedGrid();
    run (grid, playingFrom (0.0), {{3000, true}}, 1.0, 256, 4000);
    ASSERT_TRUE (grid.captureArmed());
    grid.beginBlock (std::nullopt, 120.0, 0.0, 256);
    EXPECT_TRUE (grid.gate());
    EXPECT_FALSE (grid.captureArmed());
}
