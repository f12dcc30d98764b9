#include "engine/Engine.h"
#include "engine/EngineInternals.h"
#include "engine/LoopRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The loop voice: capture, the contracting or manual length, the repeat's
// edge fades, decay and crush, the manual crossfade and the loop's end.

namespace vorl
{

using engine_detail::finiteOr;
using engine_detail::framesIn;
using engine_detail::maxCaptureLateSeconds;
using engine_detail::wrapOnce;

namespace
{
constexpr double minBeats = 0.015625;
constexpr double maxBeats = 8.0;
constexpr double minSweepBeats = 0.25;
constexpr double maxSweepBeats = 64.0;
constexpr std::int32_t minLoopLength = 16;

// A loop length in frames from a length in beats, truncated, within 16 .. historySize - 1.
std::int32_t loopFrames (double beatFrames, double beats, std::int32_t historySize) noexcept
{
    const auto length = static_cast<std::int32_t> (beatFrames * beats);
    return length < minLoopLength ? minLoopLength : std::min (length, historySize - 1);
}
} // namespace

void Engine::takeLengths (const Settings& settings, double tempo) noexcept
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
    sweepSamples = std::max (1.0, beat * sweepBeats);
}

void Engine::startCapture (const Settings& settings, double tempo, double tighten) noexcept
{
    takeLengths (settings, tempo);

    // How far back the capture point (a grid line) was, as far back as there is audio for.
    const auto latest =
        std::min (recordedCount, static_cast<std::int32_t> (maxCaptureLateSeconds * sampleRate));
    const auto late = std::clamp (settings.captureLateFrames, 0, latest);

    if (settings.captureMode != CaptureMode::next)
    {
        if (!settings.skipOnsetSearch)
        {
            loopStart = (writeIndex + historySize - startLength) % historySize;
            startRepeats (settings, tighten, 0);
            findOnset();
            return;
        }
        // On a grid line: the stretch ends on it, and repeats that started
        // there are picked up where they would be now. A stretch as long as
        // the history ends as near the line as the history still reaches back.
        const auto lateOnLine = std::min (late, historySize - startLength);
        loopStart = (writeIndex + 2 * historySize - startLength - lateOnLine) % historySize;
        startRepeats (settings, tighten, lateOnLine);
        return;
    }

    // The region starts on the capture point.
    loopStart = wrapOnce (writeIndex + historySize - late, historySize);
    staleFrames = copiedFrames = 0;
    isLooping = false;
    if (late < startLength)
        livePassRemaining = startLength - late;
    else
        startRepeats (settings, tighten, late - startLength);
}

void Engine::startRepeats (const Settings& settings, double tighten, std::int32_t framesAgo) noexcept
{
    // Whatever the region holds from before the last reset is stale and plays as silence.
    const std::int32_t sinceStart = wrapOnce (writeIndex + historySize - loopStart, historySize);
    staleFrames = std::clamp (sinceStart - recordedCount, 0, startLength);
    copiedFrames = 0;

    playPosition = repeatCount = 0;
    holdCounter = 0;
    elapsedSamples = 0.0;
    heldLeft = heldRight = 0.0f;
    isLooping = true;
    fadeRemaining = 0;
    onsetOffset = 0;
    livePassRemaining = 0;
    joinsLivePass = false;

    if (settings.manualMode)
        loopLength = manualLength (tighten);
    lastManualMode = settings.manualMode;

    // Repeats that should have started framesAgo frames ago: pick them up where they would be.
    if (framesAgo > 0)
    {
        elapsedSamples = framesAgo;
        playPosition = framesAgo % loopLength;
        repeatCount = framesAgo / loopLength;
    }
}

void Engine::finishLivePass (const Settings& settings, double tighten) noexcept
{
    startRepeats (settings, tighten, 0);
    // The live pass played the region's first frames; the first repeat follows on without a fade-in.
    joinsLivePass = true;
}

void Engine::handleContraction (const Settings& settings, BlockValues& block) noexcept
{
    // Leaving manual mode: restart the automatic clock where the current length sits on its curve.
    if (lastManualMode && !settings.manualMode)
        elapsedSamples = contractionProgress() * sweepSamples;

    lastManualMode = settings.manualMode;
    block.manualLength = manualLengthRule.at (startLength, endLength, block.tighten);
}

// Kept while the decay smoother holds still: a division per frame otherwise.
float Engine::envelopeRate() noexcept
{
    if (!(decaySmoothed == envelopeRateDecay))
    {
        envelopeRateDecay = decaySmoothed;
        envelopeRateValue = vorl::envelopeRate (std::clamp (decaySmoothed, 0.0f, 1.0f));
    }
    return envelopeRateValue;
}

std::array<float, 2> Engine::repeatSample (std::int32_t length, std::int32_t position,
                                           float rate) const noexcept
{
    std::int32_t fade = std::min (length / 8, static_cast<std::int32_t> (0.001 * sampleRate));
    if (fade < 2)
        fade = 1;

    const std::int32_t edgeDistance = std::min (joinsLivePass ? length : position, length - 1 - position);
    float edgeGain = static_cast<float> (edgeDistance) / static_cast<float> (fade);
    if (!(edgeGain < 1.0f))
        edgeGain = 1.0f;

    // A repeat that starts at an onset inside the region wraps from the
    // region's newest frame to its oldest partway through; that join gets
    // the same fades as the repeat's own edges, or it clicks.
    const std::int32_t wrapPosition = startLength - onsetOffset;
    if (0 < wrapPosition && wrapPosition < length)
    {
        const std::int32_t seamDistance =
            position < wrapPosition ? wrapPosition - 1 - position : position - wrapPosition;
        const float seamGain = static_cast<float> (seamDistance) / static_cast<float> (fade);
        if (seamGain < 1.0f)
            edgeGain *= seamGain;
    }

    // Both sums stay below twice their modulus, so one subtraction wraps them.
    const std::int32_t offset = wrapOnce (onsetOffset + position, startLength);
    const float phase = std::clamp (static_cast<float> (position) / static_cast<float> (length), 0.0f, 1.0f);
    const float envelope = std::exp (-rate * phase);

    const auto frame = readRegion (offset);
    return {frame[0] * edgeGain * envelope, frame[1] * edgeGain * envelope};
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

        // A huge sample times the crusher's levels overflows: silence, not infinity.
        if (block.crush > 0.0f)
            for (auto& s : sample)
            {
                s = std::round (s * block.levels) / block.levels;
                if (!std::isfinite (s))
                    s = 0.0f;
            }

        heldLeft = sample[0];
        heldRight = sample[1];
    }

    // The hold length can shrink between blocks, leaving the counter beyond it.
    const std::int32_t nextHold = holdCounter + 1;
    holdCounter = nextHold < block.holdLength ? nextHold : nextHold % block.holdLength;

    if (fadeRemaining > 0)
    {
        fadeOldPosition = wrapOnce (fadeOldPosition + 1, fadeOldLength);
        --fadeRemaining;
    }

    elapsedSamples += 1.0;
    if (++playPosition >= loopLength)
    {
        playPosition = 0;
        // Held at its top, not wrapped: a 16-frame loop at 384 kHz reaches it in a day.
        repeatCount += repeatCount < std::numeric_limits<std::int32_t>::max() ? 1 : 0;
        joinsLivePass = false;
        if (!settings.manualMode)
            loopLength = automaticLength();
        holdCounter = 0;
    }

    if (!settings.capture && loopGain <= 0.0f)
        endLoop();
}

void Engine::endLoop() noexcept
{
    isLooping = recapturePending = false;
    // A fresh hop starts with the frame that ends the loop: a capture one region
    // or more after it analyses the same hops, however long the loop played.
    hopCount = 0;
    hopEnergy = 0.0;
}

void Engine::restartRepeatForTest() noexcept
{
    playPosition = 0;
    holdCounter = 0;
}

void Engine::forceLoopLengthForTest (std::int32_t length) noexcept
{
    startLength = endLength = loopLength = length;
    onsetOffset = 0;
    restartRepeatForTest();
}

std::int32_t Engine::geometricLength (double fraction) const noexcept
{
    return wholeLength (contractedLength<double> (startLength, endLength, fraction));
}

// A length on the contraction's curve as whole frames, within its ends.
std::int32_t Engine::wholeLength (double frames) const noexcept
{
    return std::clamp (static_cast<std::int32_t> (frames), endLength, startLength);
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
    return contractionFraction<double> (startLength, endLength, loopLength);
}

} // namespace vorl
