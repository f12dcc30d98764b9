#include "reference/ReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace vorl::reference
{

namespace
{
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 384000.0;
constexpr double historySeconds = 16.0;
constexpr double minBeats = 0.015625;
constexpr double maxBeats = 8.0;
constexpr double minSweepBeats = 0.25;
constexpr double maxSweepBeats = 64.0;
constexpr double minTempo = 30.0;
constexpr double maxTempo = 300.0;
constexpr std::int32_t minLoopLength = 16;

// 2 pi times 12 Hz, with pi rounded to 3.14159265359 as the coefficient has always been.
constexpr double dcPoleRadiansPerSecond = 75.39822368616;

template <typename T> T finiteOr (T value, T fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

float finiteSample (float sample) noexcept
{
    return std::isfinite (sample) ? sample : 0.0f;
}

// Whole frames in a span of time, never fewer than one (so it can divide).
std::int32_t framesIn (double seconds, double sampleRate) noexcept
{
    const auto frames = static_cast<std::int32_t> (seconds * sampleRate);
    return frames < 2 ? 1 : frames;
}

// A loop length in frames from a length in beats, truncated, within 16 .. historySize - 1.
std::int32_t loopFrames (double beatFrames, double beats, std::int32_t historySize) noexcept
{
    const auto length = static_cast<std::int32_t> (beatFrames * beats);
    return length < minLoopLength ? minLoopLength : std::min (length, historySize - 1);
}
} // namespace

struct Engine::BlockValues
{
    double tighten = 0.0;
    std::int32_t manualLength = 0;
    float crush = 0.0f;
    float levels = 65536.0f;
    std::int32_t holdLength = 1;
};

void Engine::prepare (double newSampleRate)
{
    // NaN would pass through the clamp and poison every length derived from the rate.
    sampleRate =
        std::isnan (newSampleRate) ? 48000.0 : std::clamp (newSampleRate, minSampleRate, maxSampleRate);

    dcCoefficient = static_cast<float> (std::exp (-dcPoleRadiansPerSecond / sampleRate));
    historySize = static_cast<std::int32_t> (sampleRate * historySeconds) + 1;
    historyLeft.assign (static_cast<std::size_t> (historySize), 0.0f);
    historyRight.assign (static_cast<std::size_t> (historySize), 0.0f);
    effectChain.prepare (sampleRate);
    hopSize = framesIn (0.005, sampleRate);
    energyBins.assign (static_cast<std::size_t> (historySize / hopSize + 4), EnergyBin{});
    reset();
}

void Engine::reset() noexcept
{
    elapsedSamples = 0.0;
    writeIndex = recordedCount = loopStart = 0;
    loopLength = startLength = endLength = 0;
    playPosition = holdCounter = 0;
    isLooping = lastCapture = false;
    snapSmoothing = true;
    lastManualMode = false;
    fadeRemaining = 0;
    onsetOffset = 0;
    sampleCounter = 0;
    binIndex = hopCount = 0;
    hopEnergy = 0.0;
    std::fill (energyBins.begin(), energyBins.end(), EnergyBin{});
    loopGain = 0.0f;
    mixSmoothed = outputGainSmoothed = decaySmoothed = 1.0f;
    heldLeft = heldRight = 0.0f;
    sweepSamples = 1.0;
    dcInLeft = dcInRight = dcOutLeft = dcOutRight = 0.0f;
    effectChain.reset();
}

void Engine::process (float* left, float* right, int numSamples, const Settings& settings) noexcept
{
    if (historySize == 0)
        return;

    // Fields the settings table leaves open to NaN fall back to the record's defaults.
    const Settings defaults;
    const float decayTarget = std::clamp (finiteOr (settings.decay, defaults.decay), 0.0f, 1.0f);
    const float mixTarget = std::clamp (finiteOr (settings.mix, defaults.mix), 0.0f, 1.0f);
    const float gainTarget = std::clamp (finiteOr (settings.outputGain, defaults.outputGain), 0.0f, 2.0f);

    if (snapSmoothing)
    {
        decaySmoothed = decayTarget;
        mixSmoothed = mixTarget;
        outputGainSmoothed = gainTarget;
        snapSmoothing = false;
    }

    const double tempo = std::isfinite (settings.bpm) ? std::clamp (settings.bpm, minTempo, maxTempo) : 120.0;

    BlockValues block;
    block.tighten = (!std::isfinite (settings.tighten) || settings.tighten < 0.0f)
                        ? 0.0
                        : std::min (1.0, static_cast<double> (settings.tighten));

    if (settings.capture && !lastCapture && !isLooping)
        capture (settings, tempo, block.tighten);

    if (isLooping)
        handleContraction (settings, block);
    else
        lastManualMode = settings.manualMode;

    lastCapture = settings.capture;

    const double framesIn5ms = 0.005 * sampleRate;
    const auto smoothing = static_cast<float> (1.0 - std::exp (-1.0 / framesIn5ms));
    const auto gateStep = static_cast<float> (1.0 / framesIn5ms);
    block.crush = std::clamp (finiteOr (settings.crush, defaults.crush), 0.0f, 1.0f);
    block.levels = std::exp2f (16.0f - 12.0f * block.crush);
    block.holdLength = static_cast<std::int32_t> (63.0f * block.crush * block.crush) + 1;

    effectChain.configure (settings.effects, tempo);

    for (int i = 0; i < numSamples; ++i)
    {
        const float inLeft = finiteSample (left[i]);
        const float inRight = finiteSample (right[i]);

        const float gateTarget = (isLooping && settings.capture) ? 1.0f : 0.0f;
        loopGain += std::clamp (gateTarget - loopGain, -gateStep, gateStep);

        mixSmoothed += (mixTarget - mixSmoothed) * smoothing;
        outputGainSmoothed += (gainTarget - outputGainSmoothed) * smoothing;
        decaySmoothed += (decayTarget - decaySmoothed) * smoothing;

        std::array<float, 2> wet{0.0f, 0.0f};
        if (isLooping)
        {
            stepLoopVoice (settings, block);
            wet = {heldLeft, heldRight};
        }

        const float wetWeight = mixSmoothed * loopGain;

        // The chain runs on silence too, so its delay and reverb tails keep moving.
        effectChain.process (wet);

        const float blockedLeft = wet[0] - dcInLeft + dcCoefficient * dcOutLeft;
        dcInLeft = wet[0];
        dcOutLeft = blockedLeft;
        const float blockedRight = wet[1] - dcInRight + dcCoefficient * dcOutRight;
        dcInRight = wet[1];
        dcOutRight = blockedRight;

        // Left before right: on a mono bus the right result is the one that stays.
        left[i] = (inLeft * (1.0f - wetWeight) + blockedLeft * wetWeight) * outputGainSmoothed;
        right[i] = (inRight * (1.0f - wetWeight) + blockedRight * wetWeight) * outputGainSmoothed;

        if (!isLooping)
            record (inLeft, inRight);
    }
}

void Engine::capture (const Settings& settings, double tempo, double tighten) noexcept
{
    const Settings defaults;
    const double beat = sampleRate * 60.0 / tempo;
    const double startBeats =
        std::clamp (finiteOr (settings.startBeats, defaults.startBeats), minBeats, maxBeats);
    const double endBeats = std::clamp (finiteOr (settings.endBeats, defaults.endBeats), minBeats, maxBeats);
    const double sweepBeats =
        std::clamp (finiteOr (settings.sweepBeats, defaults.sweepBeats), minSweepBeats, maxSweepBeats);

    startLength = loopFrames (beat, startBeats, historySize);
    endLength = std::min (loopFrames (beat, endBeats, historySize), startLength);
    loopLength = startLength;
    loopStart = (writeIndex + historySize - startLength) % historySize;

    // Whatever the region holds from before the last reset or loop end is stale: silence it.
    const std::int32_t valid = std::min (recordedCount, startLength);
    const std::int32_t stale = startLength - valid;
    const std::int32_t beforeWrap = std::min (stale, historySize - loopStart);
    std::fill_n (historyLeft.begin() + loopStart, beforeWrap, 0.0f);
    std::fill_n (historyRight.begin() + loopStart, beforeWrap, 0.0f);
    std::fill_n (historyLeft.begin(), stale - beforeWrap, 0.0f);
    std::fill_n (historyRight.begin(), stale - beforeWrap, 0.0f);

    sweepSamples = std::max (1.0, beat * sweepBeats);
    playPosition = 0;
    holdCounter = 0;
    elapsedSamples = 0.0;
    heldLeft = heldRight = 0.0f;
    isLooping = true;
    fadeRemaining = 0;
    onsetOffset = 0;

    findOnset();

    if (settings.manualMode)
        loopLength = manualLength (tighten);
    lastManualMode = settings.manualMode;
}

void Engine::findOnset() noexcept
{
    const auto validFrames = static_cast<std::uint64_t> (std::min (recordedCount, startLength));

    const auto regionOffset = [this] (const EnergyBin& bin)
    { return (bin.startIndex + historySize - loopStart) % historySize; };

    // A bin counts when its hop was recorded into the valid part of the region.
    const auto counts = [&] (const EnergyBin& bin)
    {
        return bin.endCount != 0 && bin.endCount <= sampleCounter &&
               sampleCounter - bin.endCount <= validFrames && regionOffset (bin) < startLength;
    };

    float peak = 0.0f;
    for (const auto& bin : energyBins)
        if (counts (bin))
            peak = std::max (peak, bin.energy);

    if (!(peak > 0.0f))
        return;

    const float threshold = 0.75f * peak;
    std::int32_t earliest = startLength;
    for (const auto& bin : energyBins)
        if (counts (bin) && bin.energy >= threshold)
            earliest = std::min (earliest, regionOffset (bin));

    onsetOffset = earliest;
}

void Engine::handleContraction (const Settings& settings, BlockValues& block) noexcept
{
    // Leaving manual mode: restart the automatic clock where the current length sits on its curve.
    if (lastManualMode && !settings.manualMode)
        elapsedSamples = contractionProgress() * sweepSamples;

    lastManualMode = settings.manualMode;
    block.manualLength = manualLength (block.tighten);
}

float Engine::envelopeRate() const noexcept
{
    const float d = std::clamp (decaySmoothed, 0.0f, 1.0f);
    return 8.0f * (1.0f - d) * (1.0f - d) / (d + 0.02f);
}

std::array<float, 2> Engine::repeatSample (std::int32_t length, std::int32_t position,
                                           float rate) const noexcept
{
    std::int32_t fade = std::min (length / 8, static_cast<std::int32_t> (0.001 * sampleRate));
    if (fade < 2)
        fade = 1;

    const std::int32_t edgeDistance = std::min (position, length - 1 - position);
    float edgeGain = static_cast<float> (edgeDistance) / static_cast<float> (fade);
    if (!(edgeGain < 1.0f))
        edgeGain = 1.0f;

    // The join where the read wraps from the region's end to its start
    // (an onset inside the region) fades like the repeat's edges.
    const std::int32_t wrapPosition = startLength - onsetOffset;
    if (0 < wrapPosition && wrapPosition < length)
    {
        const std::int32_t seamDistance =
            position < wrapPosition ? wrapPosition - 1 - position : position - wrapPosition;
        const float seamGain = static_cast<float> (seamDistance) / static_cast<float> (fade);
        if (seamGain < 1.0f)
            edgeGain = edgeGain * seamGain;
    }

    const std::int32_t index = (loopStart + (onsetOffset + position) % startLength) % historySize;
    const float phase = std::clamp (static_cast<float> (position) / static_cast<float> (length), 0.0f, 1.0f);
    const float envelope = std::exp (-rate * phase);

    const auto i = static_cast<std::size_t> (index);
    return {historyLeft[i] * edgeGain * envelope, historyRight[i] * edgeGain * envelope};
}

void Engine::stepLoopVoice (const Settings& settings, const BlockValues& block) noexcept
{
    // One manual length change at a time; a newer one waits for the running crossfade.
    if (settings.manualMode && fadeRemaining == 0 && block.manualLength != loopLength)
    {
        fadeOldLength = loopLength;
        fadeOldPosition = playPosition;
        loopLength = block.manualLength;
        playPosition %= loopLength;
        fadeLength = fadeRemaining = framesIn (0.005, sampleRate);
    }

    if (holdCounter == 0)
    {
        const float rate = envelopeRate();
        auto sample = repeatSample (loopLength, playPosition, rate);

        if (fadeRemaining > 0)
        {
            const auto old = repeatSample (fadeOldLength, fadeOldPosition, rate);
            const float w = 1.0f - static_cast<float> (fadeRemaining) / static_cast<float> (fadeLength);
            for (std::size_t c = 0; c < 2; ++c)
                sample[c] = sample[c] * w + old[c] * (1.0f - w);
        }

        if (block.crush > 0.0f)
            for (auto& s : sample)
                s = std::round (s * block.levels) / block.levels;

        heldLeft = sample[0];
        heldRight = sample[1];
    }

    holdCounter = (holdCounter + 1) % block.holdLength;

    if (fadeRemaining > 0)
    {
        fadeOldPosition = (fadeOldPosition + 1) % fadeOldLength;
        --fadeRemaining;
    }

    elapsedSamples += 1.0;
    if (++playPosition >= loopLength)
    {
        playPosition = 0;
        if (!settings.manualMode)
            loopLength = automaticLength();
        holdCounter = 0;
    }

    if (!settings.capture && loopGain <= 0.0f)
        endLoop();
}

void Engine::endLoop() noexcept
{
    // The old history counts as unrecorded, so the next onset search sees only fresh audio.
    isLooping = false;
    recordedCount = 0;
    hopCount = 0;
    hopEnergy = 0.0;
    std::fill (energyBins.begin(), energyBins.end(), EnergyBin{});
}

void Engine::record (float inLeft, float inRight) noexcept
{
    const auto w = static_cast<std::size_t> (writeIndex);
    historyLeft[w] = inLeft;
    historyRight[w] = inRight;

    if (hopCount == 0)
        hopStart = writeIndex;

    const auto l = static_cast<double> (inLeft);
    const auto r = static_cast<double> (inRight);
    hopEnergy += 0.5 * (l * l + r * r);
    ++hopCount;
    ++sampleCounter;

    if (hopCount >= hopSize)
    {
        energyBins[static_cast<std::size_t> (binIndex)] =
            EnergyBin{sampleCounter, hopStart, static_cast<float> (hopEnergy / hopCount)};
        binIndex = (binIndex + 1) % static_cast<std::int32_t> (energyBins.size());
        hopCount = 0;
        hopEnergy = 0.0;
    }

    writeIndex = (writeIndex + 1) % historySize;
    recordedCount = std::min (recordedCount + 1, historySize);
}

std::int32_t Engine::geometricLength (double fraction) const noexcept
{
    const double s = startLength;
    const double e = endLength;
    const auto length = static_cast<std::int32_t> (s * std::pow (e / s, fraction));
    return std::clamp (length, endLength, startLength);
}

std::int32_t Engine::automaticLength() const noexcept
{
    return geometricLength (std::min (1.0, elapsedSamples / sweepSamples));
}

std::int32_t Engine::manualLength (double tighten) const noexcept
{
    return geometricLength (tighten);
}

double Engine::contractionProgress() const noexcept
{
    if (startLength <= endLength)
        return 0.0;

    const double s = startLength;
    const double progress = std::log (s / loopLength) / std::log (s / endLength);
    return std::clamp (progress, 0.0, 1.0);
}

} // namespace vorl::reference
