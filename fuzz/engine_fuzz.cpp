// Drives vorl::Engine with arbitrary sample rates, settings, block sizes and
// samples. The sanitizers catch memory errors and undefined behaviour; the
// checks below catch non-finite output and broken loop bookkeeping.

#include "FuzzInput.h"

#include "engine/Engine.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace
{
constexpr int maxBlock = 4096;
// Bounds the work per input so that the fuzzer keeps a useful pace; at
// 8 kHz this still covers a whole 16-second history.
constexpr long maxFramesPerInput = 300000;
constexpr std::array<double, 6> commonRates{1000.0, 8000.0, 11025.0, 22050.0, 44100.0, 48000.0};
constexpr std::array<double, 4> highRates{88200.0, 96000.0, 192000.0, 384000.0};

std::array<float, maxBlock> left, right, inputCopy;

double anySampleRate (FuzzedDataProvider& in)
{
    // Mostly the lowest rate: filling a large history dominates a run's
    // time, so high rates come up only now and then. An exhausted input
    // also lands on 8 kHz.
    const int pick = in.ConsumeIntegralInRange (0, 63);
    if (pick < 40)
        return 8000.0;
    if (pick < 60)
        return commonRates[in.ConsumeIntegralInRange<std::size_t> (0, commonRates.size() - 1)];
    if (pick < 63)
        return highRates[in.ConsumeIntegralInRange<std::size_t> (0, highRates.size() - 1)];
    return vorl::fuzz::anyValue (in, 8000.0, 384000.0);
}

void checkLoopBookkeeping (const vorl::Engine& e)
{
    using vorl::fuzz::fail;
    const auto view = e.view();
    if (view.recordedCount < 0 || view.recordedCount > view.historySize)
        fail ("recordedCount outside 0..historySize");
    if (view.writeIndex < 0 || view.writeIndex >= view.historySize)
        fail ("writeIndex outside the history");
    if (!e.isLooping)
        return;
    if (!(16 <= e.endLength && e.endLength <= e.loopLength && e.loopLength <= e.startLength &&
          e.startLength <= view.historySize - 1))
        fail ("loop lengths out of order");
    if (view.playPosition < 0 || view.playPosition >= e.loopLength)
        fail ("playPosition outside the repeat");
    if (view.onsetOffset < 0 || view.onsetOffset >= e.startLength)
        fail ("onsetOffset outside the captured region");
    if (view.loopStart < 0 || view.loopStart >= view.historySize)
        fail ("loopStart outside the history");
    if (!(view.loopGain >= 0.0f && view.loopGain <= 1.0f))
        fail ("loop gate outside 0..1");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in (data, size);
    vorl::fuzz::SignalSource signal;

    // One engine lives across runs: filling a fresh history for every input
    // would take most of the fuzzer's time. A run at the rate the engine
    // already has starts from reset() instead of prepare(), which must
    // leave no trace of the previous run either.
    static vorl::Engine prepared;
    vorl::Engine unprepared;
    const double sampleRate = anySampleRate (in);
    // Some runs start with blocks before prepare, which must pass audio through.
    int unpreparedBlocks = in.ConsumeIntegralInRange (0, 15) == 0 ? in.ConsumeIntegralInRange (1, 3) : 0;
    auto& engine = unpreparedBlocks > 0 ? unprepared : prepared;
    if (unpreparedBlocks == 0)
    {
        if (prepared.view().historySize > 0 && prepared.view().sampleRate == sampleRate)
            prepared.reset();
        else
            prepared.prepare (sampleRate);
    }

    long framesLeft = maxFramesPerInput;
    while (in.remaining_bytes() > 0 && framesLeft > 0)
    {
        const auto settings = vorl::fuzz::anySettings (in);
        const bool mono = in.ConsumeIntegralInRange (0, 3) == 0;
        signal.choose (in);
        const int repeats = in.ConsumeIntegralInRange (1, 64);
        const int blockSize =
            in.ConsumeBool() ? in.ConsumeIntegralInRange (0, 16) : in.ConsumeIntegralInRange (0, maxBlock);
        const int action = in.ConsumeIntegralInRange (0, 31);

        if (action == 0 && unpreparedBlocks == 0)
            engine.reset();
        if (action == 1 && unpreparedBlocks == 0)
            engine.prepare (anySampleRate (in));

        for (int r = 0; r < repeats && framesLeft > 0; ++r)
        {
            // A negative count must be harmless too.
            const int numSamples = action == 2 ? -blockSize : blockSize;
            const int frames = std::max (0, numSamples);
            signal.fill (in, left.data(), right.data(), frames);
            std::copy (left.begin(), left.begin() + frames, inputCopy.begin());

            engine.process (left.data(), mono ? left.data() : right.data(), numSamples, settings);
            framesLeft -= frames + 1;

            if (unpreparedBlocks > 0)
            {
                if (std::memcmp (left.data(), inputCopy.data(), sizeof (float) * (std::size_t) frames) != 0)
                    vorl::fuzz::fail ("an unprepared engine changed the audio");
                if (--unpreparedBlocks == 0)
                    engine.prepare (sampleRate);
                continue;
            }

            if (!signal.hugeInputSeen)
            {
                if (!vorl::fuzz::allFinite (left.data(), frames))
                    vorl::fuzz::fail ("non-finite left output");
                if (!mono && !vorl::fuzz::allFinite (right.data(), frames))
                    vorl::fuzz::fail ("non-finite right output");
            }
            checkLoopBookkeeping (engine);
        }
    }
    return 0;
}
