#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vorl;
using namespace vorl::test;

TEST (EngineConstants, DerivedValuesAt48kHz)
{
    Engine engine;
    engine.prepare (48000.0);

    EXPECT_EQ (engine.view().hopSize, 240);
    EXPECT_EQ (engine.view().energyBins.size(), 3204u);
    EXPECT_NEAR (engine.view().dcCoefficient, 0.9984304f, 1.0e-7f);
}

TEST (EngineConstants, SmoothingFactorMeasuredFromOneFrameOfMixStep)
{
    Engine engine;
    engine.prepare (48000.0);
    Settings settings;
    settings.mix = 0.0f; // the first block after a reset starts the smoother here
    processFrame (engine, 0.0f, 0.0f, settings);
    ASSERT_EQ (engine.view().mixSmoothed, 0.0f);

    settings.mix = 1.0f;
    processFrame (engine, 0.0f, 0.0f, settings);
    EXPECT_NEAR (engine.view().mixSmoothed, 0.0041580f, 5.0e-8f);
}

TEST (EngineConstants, GateRampTakes240FramesAt48kHz)
{
    Engine engine;
    engine.prepare (48000.0);
    const auto held = withCapture (Settings{}, true);

    processFrame (engine, 0.0f, 0.0f, held);
    EXPECT_NEAR (engine.view().loopGain, 1.0 / 240.0, 1.0e-9);

    for (int frame = 2; frame <= 240; ++frame)
        processFrame (engine, 0.0f, 0.0f, held);
    // 240 float steps of 1/240 leave at most a rounding residue, which the next frame removes.
    EXPECT_NEAR (engine.view().loopGain, 1.0f, 1.0e-5f);

    processFrame (engine, 0.0f, 0.0f, held);
    EXPECT_EQ (engine.view().loopGain, 1.0f);
}

struct RateCase
{
    double requested;
    double expectedRate;
    std::int32_t historySize;
    std::int32_t hopSize;
    std::size_t bins;
};

TEST (EngineConstants, HistoryAndAnalysisSizesFollowTheClampedRate)
{
    const RateCase cases[] = {
        {44100.0, 44100.0, 705601, 220, 3211},
        {48000.0, 48000.0, 768001, 240, 3204},
        {1000.0, 8000.0, 128001, 40, 3204},
        {1.0e6, 384000.0, 6144001, 1920, 3204},
        {-std::numeric_limits<double>::infinity(), 8000.0, 128001, 40, 3204},
        {std::numeric_limits<double>::infinity(), 384000.0, 6144001, 1920, 3204},
        {std::numeric_limits<double>::quiet_NaN(), 48000.0, 768001, 240, 3204},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        Engine engine;
        engine.prepare (c.requested);
        const auto view = engine.view();
        EXPECT_EQ (view.sampleRate, c.expectedRate);
        EXPECT_EQ (view.historySize, c.historySize);
        EXPECT_EQ (view.historyLeft.size(), static_cast<std::size_t> (c.historySize));
        EXPECT_EQ (view.historyRight.size(), static_cast<std::size_t> (c.historySize));
        EXPECT_EQ (view.hopSize, c.hopSize);
        EXPECT_EQ (view.energyBins.size(), c.bins);
        EXPECT_NEAR (view.dcCoefficient, std::exp (-2.0 * M_PI * 12.0 / c.expectedRate), 1.0e-7);
    }
}

TEST (EngineConstants, PreparingAgainResizesAndResets)
{
    Engine engine;
    engine.prepare (48000.0);
    feed (engine, constant (0.5f), constant (0.5f), 0, 1000, withCapture (Settings{}, false));
    processFrame (engine, 0.0f, 0.0f, withCapture (Settings{}, true));
    ASSERT_TRUE (engine.isLooping);

    engine.prepare (44100.0);
    EXPECT_EQ (engine.view().historySize, 705601);
    EXPECT_FALSE (engine.isLooping);
    EXPECT_EQ (engine.view().recordedCount, 0);
    const auto silent = [] (float s) { return s == 0.0f; };
    EXPECT_TRUE (std::all_of (engine.view().historyLeft.begin(), engine.view().historyLeft.end(), silent));
}
