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
#include "effects/Effects.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace vorl::bench;

constexpr double floorSampleRate = 48000.0;
constexpr int floorBlock = 256;

void reportFrames (benchmark::State& state, int framesPerIteration, double sampleRate)
{
    const auto frames = (double) state.iterations() * framesPerIteration;
    state.SetItemsProcessed ((std::int64_t) frames);
    state.counters["ns_per_frame"] =
        benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

//==============================================================================
void BM_Floor (benchmark::State& state)
{
    flushDenormals();
    std::vector<float> signal ((std::size_t) floorBlock * 2);
    TestInput input;
    input.fill (signal.data(), signal.data() + floorBlock, floorBlock, floorSampleRate);

    const double sr = floorSampleRate;
    double lfoPhase = 0.0;
    float cutoff = 1000.0f, tone = 0.2f;
    int position = 0;
    double sink = 0.0;

    for (auto _ : state)
    {
        for (int n = 0; n < floorBlock; ++n)
        {
            // values that move every frame, as the smoothed controls and the
            // oscillator do
            cutoff += 0.37f;
            tone += 0.0001f;
            lfoPhase += 0.35 / sr;
            position = position < 4799 ? position + 1 : 0;

            const auto g = std::tan (3.14159265359 * (double) cutoff / sr);
            const auto s0 = std::sin (6.28318530718 * lfoPhase);
            const auto s1 = std::sin (6.28318530718 * (lfoPhase + 0.25));
            const auto s2 = std::sin (6.28318530718 * lfoPhase);
            const auto s3 = std::sin (6.28318530718 * (lfoPhase + 0.15));
            const auto t0 = (float) std::tan (3.14159265359 * (600.0 + 400.0 * s2) / sr);
            const auto t1 = (float) std::tan (3.14159265359 * (600.0 + 400.0 * s3) / sr);
            const auto x0 = signal[(std::size_t) n];
            const auto x1 = signal[(std::size_t) (floorBlock + n)];
            const auto h0 = std::tanh (3.4f * x0);
            const auto h1 = std::tanh (3.4f * x1);
            const auto h2 = std::tanh (x0 + 0.38f * h1);
            const auto h3 = std::tanh (x1 + 0.38f * h0);
            const auto b = std::exp (-6.28318530718 * 1000.0 * std::pow (12.0, (double) tone) / sr);
            const auto env = std::exp (-3.8f * ((float) position / 4800.0f));

            sink += g + s0 + s1 + (double) (t0 + t1 + h0 + h1 + h2 + h3 + env) + b;
        }

        if (tone > 1.0f)
            tone = 0.0f;
        if (cutoff > 19000.0f)
            cutoff = 100.0f;
        benchmark::DoNotOptimize (sink);
    }

    reportFrames (state, floorBlock, floorSampleRate);
}

//==============================================================================
// Args: sample rate, block size, mono bus (0/1), loop playing (0/1).
void BM_Engine (benchmark::State& state)
{
    flushDenormals();
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto mono = state.range (2) != 0;
    const auto looping = state.range (3) != 0;

    auto rig = std::make_unique<LoopRig> (sampleRate, blockSize, mono);
    if (!looping)
        rig->settings.capture = false;
    rig->runBlock(); // the capture itself is not part of the steady cost

    for (auto _ : state)
    {
        rig->runBlock();
        benchmark::DoNotOptimize (rig->left.data());
        benchmark::DoNotOptimize (rig->right.data());
    }

    if (rig->engine.isLooping != looping)
        state.SkipWithError ("the engine is not in the state this case measures");
    reportFrames (state, blockSize, sampleRate);
}

//==============================================================================
// The effect chain alone on the full-chain settings: frame by frame, or
// (wholeBlocks) a block at a time as the engine feeds it.
template <typename Chain, bool wholeBlocks = false> void BM_EffectChain (benchmark::State& state)
{
    flushDenormals();
    constexpr int blockSize = 256;
    auto fx = std::make_unique<Chain>();
    fx->prepare (48000.0);
    const auto settings = fullChainSettings().effects;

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

        for (auto& run : copy)
        {
            const auto it = run.counters.find ("ns_per_frame");
            if (it == run.counters.end())
                continue;

            if (run.benchmark_name().rfind ("BM_Floor", 0) == 0)
                floorNs = it->second.value;
            else if (floorNs > 0.0)
                run.counters["x_floor"] = it->second.value / floorNs;
        }

        ConsoleReporter::ReportRuns (copy);
    }

  private:
    double floorNs = 0.0;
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

    const std::vector<std::array<std::int64_t, 4>> engineCases{
        // loop playing, stereo, 48 kHz, 256 frames: the headline case
        {48000, 256, 0, 1}, {48000, 256, 0, 0}, {48000, 256, 1, 1}, {44100, 256, 0, 1},
        {96000, 256, 0, 1}, {48000, 32, 0, 1},  {48000, 1024, 0, 1}};

    for (const auto& c : engineCases)
        withFloor ("BM_Engine", BM_Engine)
            ->ArgNames ({"sr", "block", "mono", "loop"})
            ->Args ({c[0], c[1], c[2], c[3]});

    withFloor ("BM_EffectChainBlock", BM_EffectChain<vorl::Effects, true>);
    withFloor ("BM_EffectChain<vorl::Effects>", BM_EffectChain<vorl::Effects>);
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
