// Cost of the whole DSP path per frame against the floor set by the
// mathematical functions the chain has to evaluate.
//
// BM_Floor evaluates, with the standard library and on changing values, only
// the per-frame functions: the filter's tangent, four oscillator sines, two
// phaser tangents, four hyperbolic tangents (drive and delay, per channel),
// the room's power and exponential and the envelope's exponential.
// Every other benchmark then carries `x_floor`: its ns per frame over the
// floor's, measured just before it in the same run, and `realtime`: seconds
// of audio per second of one core.

#include "BenchSupport.h"
#include "ChainBenchmarks.h"
#include "FloorRatio.h"
#include "effects/Drive.h"
#include "effects/Effects.h"
#include "effects/SmoothedControls.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace vorl::bench;

//==============================================================================
// The effect chain alone on the full-chain settings: frame by frame, or
// (wholeBlocks) a block at a time as the engine feeds it.
template <typename Chain, bool wholeBlocks = false, vorl::DriveMode driveMode = vorl::DriveMode::classic>
void BM_EffectChain (benchmark::State& state)
{
    flushDenormals();
    constexpr int blockSize = 256;
    auto fx = std::make_unique<Chain>();
    fx->prepare (48000.0);
    auto settings = fullChainSettings().effects;
    settings.driveMode = driveMode;

    std::vector<float> left ((std::size_t) blockSize), right ((std::size_t) blockSize);
    TestInput input;

    for (auto _ : state)
    {
        input.fill (left.data(), right.data(), blockSize, 48000.0);
        fx->configure (settings, 120.0);

        if constexpr (wholeBlocks)
        {
            fx->process (left.data(), right.data(), blockSize);
        }
        else
        {
            for (int n = 0; n < blockSize; ++n)
            {
                std::array<float, 2> frame{left[(std::size_t) n], right[(std::size_t) n]};
                fx->process (frame);
                left[(std::size_t) n] = frame[0];
                right[(std::size_t) n] = frame[1];
            }
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    reportFrames (state, blockSize, 48000.0);
}

//==============================================================================
// The drive stage alone, in one mode, at the full-chain drive, a block at a
// time in the chain's batches.
template <vorl::DriveMode driveMode> void BM_DriveStage (benchmark::State& state)
{
    flushDenormals();
    constexpr int blockSize = 256;
    auto drive = std::make_unique<vorl::Drive>();
    drive->prepare (48000.0);
    drive->setMode (driveMode);

    vorl::SmoothedControls smoothed;
    smoothed.drive = fullChainSettings().effects.drive;
    vorl::Drive::Controls controls;
    for (std::size_t f = 0; f < (std::size_t) vorl::maxBatchFrames; ++f)
        drive->fill (controls, f, smoothed);

    std::vector<float> left ((std::size_t) blockSize), right ((std::size_t) blockSize);
    const vorl::PerFrame<double> modulation{};
    TestInput input;

    for (auto _ : state)
    {
        input.fill (left.data(), right.data(), blockSize, 48000.0);
        for (int done = 0; done < blockSize; done += vorl::maxBatchFrames)
            drive->process (vorl::Batch{left.data() + done, right.data() + done, vorl::maxBatchFrames,
                                        modulation, modulation},
                            controls);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    reportFrames (state, blockSize, 48000.0);
}

//==============================================================================
// Construction plus prepare of one engine, and the memory it then holds.
void BM_EngineInstance (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    std::size_t bytes = 0;

    for (auto _ : state)
    {
        auto engine = std::make_unique<vorl::Engine>();
        engine->prepare (sampleRate);
        benchmark::DoNotOptimize (engine.get());

        state.PauseTiming();
        const auto view = engine->view();
        bytes = sizeof (vorl::Engine);
        bytes += (view.historyLeft.capacity() + view.historyRight.capacity()) * sizeof (float);
        bytes += (view.loopLeft.capacity() + view.loopRight.capacity()) * sizeof (float);
        bytes += view.energyBins.capacity() * sizeof (vorl::Engine::EnergyBin);
        bytes += view.effectChain.bufferBytes();
        engine.reset();
        state.ResumeTiming();
    }

    state.counters["bytes"] = (double) bytes;
}

//==============================================================================
// Adds x_floor to every run, from the floor measured earlier in this run.
class FloorRatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        auto copy = runs;
        ratios.apply (copy);
        ConsoleReporter::ReportRuns (copy);
    }

  private:
    FloorRatios ratios;
};

} // namespace

// Each measured case comes right after a floor measurement, and its x_floor
// uses that one: on a shared machine the speed drifts during a run.
void registerAll()
{
    const auto withFloor = [] (const std::string& name, auto function)
    {
        benchmark::RegisterBenchmark ("BM_Floor", BM_Floor);
        return benchmark::RegisterBenchmark (name.c_str(), function);
    };

    const std::vector<std::array<std::int64_t, 6>> engineCases{
        // loop playing, stereo, 48 kHz, 256 frames: the headline case
        {48000, 256, 0, 1, 0, 0},
        {48000, 256, 0, 0, 0, 0},
        {48000, 256, 1, 1, 0, 0},
        {44100, 256, 0, 1, 0, 0},
        {96000, 256, 0, 1, 0, 0},
        {48000, 32, 0, 1, 0, 0},
        {48000, 1024, 0, 1, 0, 0},
        {48000, 1, 0, 1, 0, 0},
        {384000, 256, 0, 1, 0, 0},
        // tails on: looping, and idle once the chain rests
        {48000, 256, 0, 1, 1, 0},
        {48000, 256, 0, 0, 1, 0},
        // the headline case with the drive in Clean
        {48000, 256, 0, 1, 0, 1}};

    for (const auto& c : engineCases)
        withFloor ("BM_Engine", BM_Engine)
            ->ArgNames ({"sr", "block", "mono", "loop", "tails", "clean"})
            ->Args ({c[0], c[1], c[2], c[3], c[4], c[5]});

    using vorl::DriveMode;
    withFloor ("BM_EffectChainBlock", BM_EffectChain<vorl::Effects, true>);
    withFloor ("BM_EffectChainBlock/clean", BM_EffectChain<vorl::Effects, true, DriveMode::clean>);
    withFloor ("BM_EffectChain<vorl::Effects>", BM_EffectChain<vorl::Effects>);
    withFloor ("BM_EffectChain<vorl::Effects>/clean", BM_EffectChain<vorl::Effects, false, DriveMode::clean>);
    withFloor ("BM_DriveStage/classic", BM_DriveStage<DriveMode::classic>);
    withFloor ("BM_DriveStage/clean", BM_DriveStage<DriveMode::clean>);
    benchmark::RegisterBenchmark ("BM_EngineInstance", BM_EngineInstance)
        ->Arg (48000)
        ->Arg (192000)
        ->Unit (benchmark::kMillisecond);
}

int main (int argc, char** argv)
{
    registerAll();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    FloorRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
