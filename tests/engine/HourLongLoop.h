#pragma once

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vorl::test
{

// One loop of a whole bar left running for an hour while other audio fills the
// history again and again: a repeat at the end is the repeat at the start.
inline void expectLoopUnchangedAfterAnHour (double rate)
{
    SCOPED_TRACE (rate);
    Settings settings;
    settings.startBeats = 4.0;
    settings.manualMode = true; // no contraction: every repeat is the whole region
    const auto held = withCapture (settings, true);
    const auto before = [rate] (std::int64_t n) { return uniqueSample (n * 48000 / (std::int64_t) rate); };
    const auto during = [] (std::int64_t n) { return -0.5f * uniqueSample (n); };

    Engine engine;
    engine.prepare (rate);
    feed (engine, before, before, 0, (std::int64_t) (3 * rate), settings, 4096);
    processFrame (engine, 0.0f, 0.0f, held);
    ASSERT_TRUE (engine.isLooping);
    const std::int64_t length = engine.startLength;
    ASSERT_EQ (length, (std::int64_t) (2 * rate));

    // The output of a frame n frames after the capture is position n mod length;
    // compare the second repeat with the last one that ends within the hour.
    const std::int64_t hour = (std::int64_t) (3600 * rate);
    const std::int64_t lastStart = (hour / length - 1) * length;
    std::vector<float> first ((std::size_t) length), last ((std::size_t) length);

    const int block = 4096;
    std::vector<float> left (block), right (block);
    for (std::int64_t done = 1; done < hour;)
    {
        const auto frames = (int) std::min<std::int64_t> (block, hour - done);
        for (int k = 0; k < frames; ++k)
            left[(std::size_t) k] = right[(std::size_t) k] = during (done + k);
        engine.process (left.data(), right.data(), frames, held);
        for (int k = 0; k < frames; ++k)
        {
            const auto n = done + k;
            if (n >= length && n < 2 * length)
                first[(std::size_t) (n - length)] = left[(std::size_t) k];
            else if (n >= lastStart && n < lastStart + length)
                last[(std::size_t) (n - lastStart)] = left[(std::size_t) k];
        }
        done += frames;
    }
    ASSERT_TRUE (engine.isLooping);

    double largest = 0.0, level = 0.0;
    for (std::size_t i = 0; i < first.size(); ++i)
    {
        largest = std::max (largest, (double) std::abs (first[i] - last[i]));
        level = std::max (level, (double) std::abs (first[i]));
    }
    EXPECT_GT (level, 0.3) << "the repeat holds the captured audio";
    EXPECT_LT (largest, 1.0e-5) << "after an hour the loop plays the audio it captured";
}

} // namespace vorl::test
