/*
 * Counts heap allocations and frees while the engine is driven through recording, capture,
 * crossfade, release, resting tails and reset. Buffers are sized before the counting scope opens.
 * State flags and counts are copied to locals inside it and checked after it closes, which keeps
 * gtest's own work out of the counts. The flags prove that the intended states were really
 * reached, since a zero count would mean little otherwise.
 */
#include "EngineTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl;
using namespace vorl::test;

TEST (RealTime, ProcessAllocatesAndFreesNothing)
{
    Engine engine;
    engine.prepare (48000.0);

    // Buffers and settings made up front; only process runs under the counter.
    std::vector<float> left (512), right (512);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.5f * std::sin (0.02f * static_cast<float> (i));
        right[i] = -left[i];
    }
    Settings settings;
    settings.crush = 0.5f;
    settings.decay = 0.3f;
    settings.sweepBeats = 0.25;
    settings.effects.delay = 0.5f;
    settings.effects.room = 0.5f;
    settings.effects.drive = 0.5f;
    settings.effects.chorus = 0.5f;
    settings.effects.phaser = 0.5f;

    // Works in place without refilling, so each block's output is the next block's input.
    const auto run = [&] (int blocks, const Settings& s)
    {
        for (int b = 0; b < blocks; ++b)
            engine.process (left.data(), right.data(), static_cast<int> (left.size()), s);
    };

    long allocations = 0;
    long frees = 0;
    bool looped = false, crossfaded = false, ended = false;
    {
        AllocationScope scope;
        // 100 blocks of 512 are 51200 frames, a little over a second at 48 kHz.
        run (100, settings);                    // recording
        run (50, withCapture (settings, true)); // capture, automatic contraction
        looped = engine.isLooping;
        // This settings copy is made under the counter, so copying Settings must not allocate
        // either.
        auto manualSettings = withCapture (settings, true);
        manualSettings.manualMode = true;
        manualSettings.tighten = 0.7f;
        // A single frame, so that fadeRemaining can be read before the crossfade has run out.
        engine.process (left.data(), right.data(), 1, manualSettings); // crossfade starts
        crossfaded = engine.view().fadeRemaining > 0;
        run (20, manualSettings);
        run (5, settings); // release and end
        ended = !engine.isLooping;
        run (20, settings);                    // recording again
        run (5, withCapture (settings, true)); // a second capture
        // Reset comes while capture is still held, and counts like the process calls.
        engine.reset();
        allocations = scope.allocations();
        frees = scope.frees();
    }
    EXPECT_TRUE (looped);
    EXPECT_TRUE (crossfaded);
    EXPECT_TRUE (ended);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}

TEST (RealTime, TailsRingingRestingAndWakingAllocateNothing)
{
    Engine engine;
    engine.prepare (48000.0);
    std::vector<float> tone (512), silence (512, 0.0f), left (512), right (512);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin (0.02f * static_cast<float> (i));
    Settings settings;
    settings.effects.tails = true;
    settings.effects.delay = 0.5f;
    settings.effects.room = 0.5f;
    settings.effects.roomTime = 0.3f;

    const auto run = [&] (int blocks, const std::vector<float>& input, const Settings& s)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // process overwrites the buffers, so they are refilled for each block. The sizes
            // match, so the vectors reuse their storage and the assignment adds nothing to the
            // counts.
            left = right = input;
            engine.process (left.data(), right.data(), static_cast<int> (left.size()), s);
        }
    };

    long allocations = 0, frees = 0;
    bool rested = false, woke = false;
    {
        AllocationScope scope;
        run (100, tone, settings);
        run (50, tone, withCapture (settings, true));
        // 400 blocks are 204800 frames, over four seconds of silence for the tail to die away.
        run (400, silence, settings); // release; the tail rings and the chain rests
        // Must be read here, before the tone that follows can wake the chain.
        rested = engine.view().effectChain.view().resting;
        run (20, tone, settings); // something to capture: a loop of silence would let it rest on
        run (10, tone, withCapture (settings, true));
        // Needs both a playing loop and a chain no longer at rest.
        woke = engine.isLooping && !engine.view().effectChain.view().resting;
        allocations = scope.allocations();
        frees = scope.frees();
    }
    EXPECT_TRUE (rested);
    EXPECT_TRUE (woke);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}
