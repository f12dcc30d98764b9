// The plug-in layer's cost: processBlock against the engine it wraps, and the
// cost of one instance (construction plus prepareToPlay, memory held).
//
// processBlock's own overhead (parameter reads, the settings record, the
// play head, publishing the display values) is measured on empty blocks,
// against the engine called directly with the same settings and no frames,
// so that it is not lost in the noise of the per-frame work.

#include "plugin/VorlProcessor.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <memory>

namespace
{

void setParameter (VorlProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Every effect amount above 0, crush above 0, manual tighten.
void configureFullChain (VorlProcessor& processor)
{
    setParameter (processor, "cutoff", 3000.0f);
    setParameter (processor, "drive", 0.5f);
    setParameter (processor, "chorus", 0.5f);
    setParameter (processor, "phaser", 0.5f);
    setParameter (processor, "delay", 0.5f);
    setParameter (processor, "room", 0.5f);
    setParameter (processor, "resonance", 0.4f);
    setParameter (processor, "crush", 0.3f);
    setParameter (processor, "decay", 0.6f);
    setParameter (processor, "mix", 0.8f);
    setParameter (processor, "manualMode", 1.0f);
    setParameter (processor, "tighten", 0.4f);
}

std::unique_ptr<VorlProcessor> makeProcessor (double sampleRate, int blockSize)
{
    auto processor = std::make_unique<VorlProcessor>();
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    configureFullChain (*processor);
    return processor;
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * random.nextFloat() - 0.25f);
}

//==============================================================================
void BM_ProcessBlockEmpty (benchmark::State& state)
{
    auto processor = makeProcessor (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 0);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor->processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }
}

// The same work minus the processor: the engine's block prologue alone, on
// an engine prepared as the processor's is, with the settings it would make.
void BM_EngineEmptyBlock (benchmark::State& state)
{
    auto processor = makeProcessor (48000.0, 256);
    VorlProcessor::Values values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = processor->parameters.getRawParameterValue (vorl::params::table[i].id)->load();
    const auto settings = VorlProcessor::makeSettings (values, std::nullopt);

    vorl::Engine engine;
    engine.prepare (48000.0);
    float sample = 0.0f;

    for (auto _ : state)
    {
        engine.process (&sample, &sample, 0, settings);
        benchmark::ClobberMemory();
    }
}

// A whole 256-frame block with a loop playing, for scale.
void BM_ProcessBlockLoop (benchmark::State& state)
{
    auto processor = makeProcessor (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (5);

    for (int i = 0; i < 400; ++i)
    {
        fillNoise (buffer, random);
        processor->processBlock (buffer, midi);
    }
    setParameter (*processor, "capture", 1.0f);

    for (auto _ : state)
    {
        state.PauseTiming();
        fillNoise (buffer, random);
        state.ResumeTiming();
        processor->processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    if (!processor->engineForDisplay().isLooping)
        state.SkipWithError ("no loop playing");
    state.counters["ns_per_frame"] = benchmark::Counter (
        256.0e-9 * (double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

//==============================================================================
// Construction plus prepareToPlay, and the memory one instance then holds:
// the object itself plus every buffer's capacity.
void BM_ProcessorInstance (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    double bytes = 0.0;

    for (auto _ : state)
    {
        auto processor = std::make_unique<VorlProcessor>();
        processor->setPlayConfigDetails (2, 2, sampleRate, 512);
        processor->prepareToPlay (sampleRate, 512);
        benchmark::DoNotOptimize (processor.get());

        state.PauseTiming();
        const auto view = processor->engineForDisplay().view();
        const std::size_t floats = view.historyLeft.capacity() + view.historyRight.capacity() +
                                   view.loopLeft.capacity() + view.loopRight.capacity();
        bytes = (double) (sizeof (VorlProcessor) + floats * sizeof (float) + view.effectChain.bufferBytes() +
                          view.energyBins.capacity() * sizeof (vorl::Engine::EnergyBin));
        processor.reset();
        state.ResumeTiming();
    }

    state.counters["bytes"] = bytes;
    state.counters["object_bytes"] = (double) sizeof (VorlProcessor);
}

} // namespace

BENCHMARK (BM_ProcessBlockEmpty);
BENCHMARK (BM_EngineEmptyBlock);
BENCHMARK (BM_ProcessBlockLoop);
BENCHMARK (BM_ProcessorInstance)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
