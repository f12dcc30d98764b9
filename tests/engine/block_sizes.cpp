// The engine's output may not depend on how a host cuts the audio into
// blocks: a performance run one frame at a time and the same performance run
// in blocks must give the same bits, as long as every settings change falls
// on a block boundary that both runs see at the same frame.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int performanceFrames = 6 * 48000;

// What happens at the start of one block, besides its settings.
struct Block
{
    int frames = 0;
    Settings settings;
    bool mono = false;
    bool reset = false;
    bool align = false; // the host's transport jumps to this block's first frame
};

// A performance cut into blocks by `nextSize`: captures held for a while and
// released, recaptures, manual sweeps and automatic contraction, crush,
// decay, mix and gain moves, the whole effect chain, mono blocks, a reset
// and a transport jump. The controls move only at block starts.
template <typename NextSize> std::vector<Block> makePerformance (unsigned seed, NextSize nextSize)
{
    std::mt19937 rng (seed);
    const auto uniform = [&rng] { return std::uniform_real_distribution<double> (0.0, 1.0) (rng); };
    // Chances are per 256 frames, whatever the block size.
    double blockShare = 1.0;
    const auto chance = [&] (double p) { return uniform() < p * blockShare; };

    std::vector<Block> blocks;
    Settings settings;
    settings.effects.delay = 0.3f;
    settings.effects.room = 0.2f;
    int framesToToggle = 24000;
    bool resetDone = false;
    bool alignDone = false;

    for (int frame = 0; frame < performanceFrames;)
    {
        Block block;
        block.frames = std::min (nextSize (rng), performanceFrames - frame);
        blockShare = block.frames / 256.0;

        framesToToggle -= block.frames;
        if (framesToToggle <= 0)
        {
            settings.capture = !settings.capture;
            framesToToggle = static_cast<int> (
                (settings.capture ? 0.3 + 0.9 * uniform() : 0.1 + 0.3 * uniform()) * sampleRate);
            if (settings.capture)
            {
                const double beats[] = {0.03125, 0.125, 0.25, 0.5, 1.0};
                settings.bpm = 60.0 + 200.0 * uniform();
                settings.startBeats = beats[rng() % 5];
                settings.endBeats = beats[rng() % 5] / 4.0;
                settings.sweepBeats = 0.25 + 2.0 * uniform();
            }
        }

        settings.recapture = settings.capture && chance (0.01);
        if (chance (0.02))
            settings.manualMode = !settings.manualMode;
        if (settings.manualMode && chance (0.3))
            settings.tighten = static_cast<float> (uniform());
        if (chance (0.03))
            settings.crush = uniform() < 0.5 ? 0.0f : static_cast<float> (uniform());
        if (chance (0.03))
            settings.decay = static_cast<float> (uniform());
        if (chance (0.03))
            settings.mix = static_cast<float> (uniform());
        if (chance (0.03))
            settings.outputGain = static_cast<float> (2.0 * uniform());
        if (chance (0.03))
        {
            auto& fx = settings.effects;
            fx.cutoff = static_cast<float> (20.0 * std::pow (1000.0, uniform()));
            fx.filterMode = static_cast<std::int32_t> (rng() % 3);
            fx.resonance = static_cast<float> (uniform());
            fx.drive = static_cast<float> (uniform());
            fx.chorus = static_cast<float> (uniform());
            fx.phaser = static_cast<float> (uniform());
            fx.delay = static_cast<float> (uniform());
            fx.room = static_cast<float> (uniform());
            fx.roomTime = static_cast<float> (0.3 + 5.7 * uniform());
            fx.roomTone = static_cast<float> (uniform());
        }

        block.settings = settings;
        block.mono = chance (0.05);
        // Once each, in the second half, where a loop has played.
        block.reset = !resetDone && frame > performanceFrames * 3 / 4 && chance (0.05);
        block.align = !alignDone && frame > performanceFrames / 2 && chance (0.05);
        resetDone = resetDone || block.reset;
        alignDone = alignDone || block.align;

        blocks.push_back (block);
        frame += block.frames;
    }
    return blocks;
}

// Noise bursts, a sine and clicks over silence, so captures find onsets.
StereoBuffer performanceInput()
{
    StereoBuffer input;
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int n = 0; n < performanceFrames; ++n)
    {
        const int section = (n / 9000) % 4;
        float l = 0.0f, r = 0.0f;
        if (section == 0)
            l = r = 0.5f * std::sin (0.031f * static_cast<float> (n));
        else if (section == 1)
        {
            l = 0.4f * noise (rng);
            r = 0.4f * noise (rng);
        }
        else if (section == 2 && n % 1500 == 0)
            l = r = 0.9f;
        input.left.push_back (l);
        input.right.push_back (r);
    }
    return input;
}

struct Run
{
    StereoBuffer output;
    int captures = 0;
    int recaptures = 0;       // blocks that ask a playing loop to start again
    int manualChanges = 0;    // blocks in which TIGHTEN moves a playing loop
    int contractedBlocks = 0; // blocks that end with an automatic loop below its start length
    int monoLoopBlocks = 0;
    double loudestLoop = 0.0;
};

// Runs the performance, each block whole or one frame at a time; in both
// runs every block's settings, recapture request, mono bus, reset and
// transport jump take effect at its first frame. Checks on the way that the
// status stays within its rules, and counts what the performance reached.
Run play (const std::vector<Block>& blocks, const StereoBuffer& input, bool frameByFrame)
{
    Engine engine;
    engine.prepare (sampleRate);
    Run run;
    run.output = input;
    int frame = 0;

    for (const auto& block : blocks)
    {
        if (block.reset)
            engine.reset();
        if (block.align)
            engine.alignToTimeline (frame + 1000003);

        const bool wasLooping = engine.isLooping;
        const auto lengthBefore = engine.loopLength;
        const int step = frameByFrame ? 1 : block.frames;
        for (int k = 0; k < block.frames; k += step)
        {
            float* left = run.output.left.data() + frame + k;
            float* right = block.mono ? left : run.output.right.data() + frame + k;
            // A recapture is a request of the block, not a level: only its first frame carries it.
            auto settings = block.settings;
            settings.recapture = settings.recapture && k == 0;
            engine.process (left, right, step, settings);

            if (engine.isLooping)
            {
                EXPECT_LE (engine.endLength, engine.startLength);
                EXPECT_GE (engine.loopLength, engine.endLength);
                EXPECT_LE (engine.loopLength, engine.startLength);
            }
        }
        run.captures += (!wasLooping && engine.isLooping) ? 1 : 0;
        run.recaptures += (wasLooping && block.settings.recapture) ? 1 : 0;
        const bool movedByHand = block.settings.manualMode && engine.loopLength != lengthBefore;
        run.manualChanges += (wasLooping && engine.isLooping && movedByHand) ? 1 : 0;
        run.contractedBlocks +=
            (engine.isLooping && !block.settings.manualMode && engine.loopLength < engine.startLength) ? 1
                                                                                                       : 0;
        run.monoLoopBlocks += (engine.isLooping && block.mono) ? 1 : 0;
        for (int k = 0; k < block.frames; ++k)
        {
            const auto i = static_cast<std::size_t> (frame + k);
            EXPECT_TRUE (std::isfinite (run.output.left[i]) && std::isfinite (run.output.right[i])) << i;
            if (engine.isLooping)
                run.loudestLoop =
                    std::max (run.loudestLoop, static_cast<double> (std::abs (run.output.left[i])));
        }
        frame += block.frames;
    }
    return run;
}

// The first frame at which two signals differ, or -1.
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return static_cast<long> (i);
    return -1;
}

struct Cutting
{
    const char* name;
    int fixedSize; // 0: random sizes from 1 to 1024
};

class BlockSizes : public ::testing::TestWithParam<Cutting>
{
};
} // namespace

TEST_P (BlockSizes, BlocksGiveTheSameBitsAsSingleFrames)
{
    const auto cutting = GetParam();
    const auto nextSize = [&cutting] (std::mt19937& rng)
    { return cutting.fixedSize > 0 ? cutting.fixedSize : 1 + static_cast<int> (rng() % 1024); };
    const auto blocks = makePerformance (100u + static_cast<unsigned> (cutting.fixedSize), nextSize);
    const auto input = performanceInput();

    const auto whole = play (blocks, input, false);
    const auto single = play (blocks, input, true);

    // The performance has to reach what it claims to.
    EXPECT_GE (whole.captures, 3);
    EXPECT_GE (whole.recaptures, 1);
    EXPECT_GE (whole.manualChanges, 1);
    EXPECT_GE (whole.contractedBlocks, 1);
    EXPECT_GE (whole.monoLoopBlocks, 1);
    EXPECT_GT (whole.loudestLoop, 0.05);

    EXPECT_EQ (whole.captures, single.captures);
    EXPECT_EQ (firstDifference (whole.output.left, single.output.left), -1);
    EXPECT_EQ (firstDifference (whole.output.right, single.output.right), -1);
}

INSTANTIATE_TEST_SUITE_P (Cuttings, BlockSizes,
                          ::testing::Values (Cutting{"prime", 37}, Cutting{"usual", 256},
                                             Cutting{"large", 512}, Cutting{"random", 0}),
                          [] (const auto& info) { return std::string (info.param.name); });
