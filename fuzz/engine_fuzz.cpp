// Drives vorl::Engine with arbitrary sample rates, settings, block sizes and
// samples. The sanitizers catch memory errors and undefined behaviour; the
// checks below catch non-finite output and broken loop bookkeeping.

#include "FuzzInput.h"

#include "engine/Engine.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{
constexpr int maxBlock = 4096;
// Bounds the work per input so that the fuzzer keeps a useful pace. Most
// inputs get a short performance: captures, repeats, contractions and the
// effect tails all happen within 64 ms at 8 kHz, where the shortest repeat
// is 25 frames and the quickest contraction 400. A rare input asks for a
// long one, which at 8 kHz runs the fuzz build's 2-second history past its
// wrap.
// Every block is charged a few frames more than it has: a block's own work
// (the chain's coefficients, clearing a stale region) does not shrink with
// it, and runs of tiny blocks would otherwise be the slowest inputs.
constexpr long framesChargedPerBlock = 32;
constexpr long shortFramesPerInput = 512;
constexpr long longFramesPerInput = 24000;
constexpr int longPerformanceKey = 0x5a5;

constexpr std::array<double, 6> commonRates{1000.0, 8000.0, 11025.0, 22050.0, 44100.0, 48000.0};
constexpr std::array<double, 4> highRates{88200.0, 96000.0, 192000.0, 384000.0};

std::array<float, maxBlock> left, right, inputCopy;

double anySampleRate (FuzzedDataProvider& in)
{
    // Mostly the lowest rate: preparing or resetting at a high rate clears
    // megabytes, so high rates come up only now and then. The byte values
    // mutations favour (0x00, 0xff and their neighbours) and an exhausted
    // input all land on 8 kHz.
    const int pick = in.ConsumeIntegral<std::uint8_t>();
    if (pick >= 0x40 && pick < 0x70)
        return commonRates[in.ConsumeIntegralInRange<std::size_t> (0, commonRates.size() - 1)];
    if (pick >= 0x70 && pick < 0x76)
        return highRates[in.ConsumeIntegralInRange<std::size_t> (0, highRates.size() - 1)];
    if (pick == 0x76 || pick == 0x77)
        return vorl::fuzz::anyValue (in, 8000.0, 384000.0);
    return 8000.0;
}

// An engine kept prepared across runs, with the rate it was last asked for
// (which the engine may have clamped).
struct PreparedEngine
{
    vorl::Engine engine;
    double requestedRate = std::numeric_limits<double>::quiet_NaN();

    void prepare (double rate)
    {
        engine.prepare (rate);
        requestedRate = rate;
    }
};

PreparedEngine& preparedEngineFor (double sampleRate)
{
    static std::array<PreparedEngine, commonRates.size() + highRates.size() + 1> engines;
    const auto common = std::find (commonRates.begin(), commonRates.end(), sampleRate);
    if (common != commonRates.end())
        return engines[(std::size_t) (common - commonRates.begin())];
    const auto high = std::find (highRates.begin(), highRates.end(), sampleRate);
    if (high != highRates.end())
        return engines[commonRates.size() + (std::size_t) (high - highRates.begin())];
    return engines.back();
}

void checkLoopBookkeeping (const vorl::Engine& e)
{
    using vorl::fuzz::fail;
    const auto view = e.view();
    if (view.recordedCount < 0 || view.recordedCount > view.historySize)
        fail ("recordedCount outside 0..historySize");
    if (view.writeIndex < 0 || view.writeIndex >= view.historySize)
        fail ("writeIndex outside the history");
    if (view.livePassRemaining < 0 || (view.livePassRemaining > 0 && e.isLooping))
        fail ("a live pass while looping, or a negative one");
    if (view.livePassRemaining > e.startLength)
        fail ("a live pass longer than its region");
    if (!e.isLooping)
        return;
    if (view.copiedFrames < 0 || view.copiedFrames > e.startLength)
        fail ("copiedFrames outside the region");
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
    // The long mode hides behind one value of twelve bits: neither a run of
    // zero bytes nor an exhausted input selects it.
    long framesLeft =
        in.ConsumeIntegralInRange (0, 4095) == longPerformanceKey ? longFramesPerInput : shortFramesPerInput;

    // Prepared engines live across runs, one per listed rate (and one for
    // any other): preparing clears the whole history, megabytes at the high
    // rates, which would take most of the fuzzer's time. A run at the rate
    // its engine already has starts from reset() instead of prepare(), which
    // must leave no trace of the previous run either.
    const double sampleRate = anySampleRate (in);
    auto& prepared = preparedEngineFor (sampleRate);
    const auto startPrepared = [&]
    {
        if (prepared.requestedRate == sampleRate)
            prepared.engine.reset();
        else
            prepared.prepare (sampleRate);
    };

    // Some runs start with blocks through an engine that was never prepared,
    // which must pass audio through untouched (and so never changes).
    static vorl::Engine unprepared;
    int unpreparedBlocks = in.ConsumeIntegralInRange (0, 15) == 0 ? in.ConsumeIntegralInRange (1, 3) : 0;
    vorl::Engine* engine = &prepared.engine;
    if (unpreparedBlocks > 0)
        engine = &unprepared;
    else
        startPrepared();

    while (in.remaining_bytes() > 0 && framesLeft > 0)
    {
        const auto settings = vorl::fuzz::anySettings (in);
        const bool mono = in.ConsumeIntegralInRange (0, 3) == 0;
        signal.choose (in);
        const int repeats = in.ConsumeIntegralInRange (1, 64);
        const int blockSize =
            in.ConsumeBool() ? in.ConsumeIntegralInRange (0, 16) : in.ConsumeIntegralInRange (0, maxBlock);
        const int action = in.ConsumeIntegralInRange (0, 31);
        // A played note restarting a playing loop (action 3), on the
        // chunk's first block.
        auto firstSettings = settings;
        firstSettings.recapture = action == 3;

        if (action == 0 && unpreparedBlocks == 0)
            engine->reset();
        if (action == 1 && unpreparedBlocks == 0)
            prepared.prepare (anySampleRate (in));

        for (int r = 0; r < repeats && framesLeft > 0; ++r)
        {
            // A negative count must be harmless too.
            const int numSamples = action == 2 ? -blockSize : blockSize;
            const int frames = std::max (0, numSamples);
            signal.fill (in, left.data(), right.data(), frames);
            std::copy (left.begin(), left.begin() + frames, inputCopy.begin());

            engine->process (left.data(), mono ? left.data() : right.data(), numSamples,
                             r == 0 ? firstSettings : settings);
            framesLeft -= frames + framesChargedPerBlock;

            if (unpreparedBlocks > 0)
            {
                if (std::memcmp (left.data(), inputCopy.data(), sizeof (float) * (std::size_t) frames) != 0)
                    vorl::fuzz::fail ("an unprepared engine changed the audio");
                if (--unpreparedBlocks == 0)
                {
                    engine = &prepared.engine;
                    startPrepared();
                }
                continue;
            }

            // Every output sample is finite, whatever the input, huge values included.
            if (!vorl::fuzz::allFinite (left.data(), frames))
                vorl::fuzz::fail ("non-finite left output");
            if (!mono && !vorl::fuzz::allFinite (right.data(), frames))
                vorl::fuzz::fail ("non-finite right output");
            checkLoopBookkeeping (*engine);
        }
    }
    return 0;
}
