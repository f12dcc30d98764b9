#include "engine/Engine.h"
#include "effects/SampleRateLimits.h"
#include "effects/Subnormal.h"
#include "engine/EngineInternals.h"
#include "engine/LoopRules.h"

#include <algorithm>
#include <cmath>

// The block: prepare, reset and the per-frame run of gate, smoothers, loop
// voice, recording, effect chain and output. The recording and onset search
// live in EngineHistory.cpp, the loop voice in EngineLoop.cpp.

namespace vorl
{

using engine_detail::extraCopyFrames;
using engine_detail::finiteOr;
using engine_detail::framesIn;
using engine_detail::wrapOnce;

namespace
{
// The fuzz build shortens the history (VORL_HISTORY_SECONDS): every path
// stays the same, the ring wraps sooner, and preparing at a high rate
// clears megabytes less.
#ifdef VORL_HISTORY_SECONDS
constexpr double historySeconds = VORL_HISTORY_SECONDS;
#else
constexpr double historySeconds = 16.0;
#endif

// 2 pi times 12 Hz, with pi rounded to 3.14159265359 as the coefficient has always been.
constexpr double dcPoleRadiansPerSecond = 75.39822368616;

float finiteSample (float sample) noexcept
{
    return std::isfinite (sample) ? sample : 0.0f;
}

// One channel of the DC blocker. A huge loop sample can overflow it; it then
// starts again from silence rather than carry infinity into every later frame.
// Its state is kept out of the subnormal range, as the chain's is.
float blockDc (float wet, float& in, float& out, float coefficient) noexcept
{
    float blocked = wet - in + coefficient * out;
    if (!std::isfinite (blocked))
        wet = blocked = 0.0f;
    in = flushSubnormal (wet);
    out = flushSubnormal (blocked);
    return blocked;
}

// The dry signal and the DC-blocked chain output under their weights and the
// output gain. A sum that overflows (huge input at full gain) is written as silence.
void mixOut (float* __restrict out, const float* __restrict dry, const float* __restrict blocked,
             const float* __restrict wetWeight, const float* __restrict chainWeight,
             const float* __restrict gain, int frames) noexcept
{
    for (int k = 0; k < frames; ++k)
        out[k] = finiteSample ((dry[k] * (1.0f - wetWeight[k]) + blocked[k] * chainWeight[k]) * gain[k]);
}
} // namespace

void Engine::prepare (double newSampleRate)
{
    // NaN would pass through the clamp and poison every length derived from the rate.
    sampleRate = std::isnan (newSampleRate) ? fallbackSampleRate
                                            : std::clamp (newSampleRate, minSampleRate, maxSampleRate);

    dcCoefficient = static_cast<float> (std::exp (-dcPoleRadiansPerSecond / sampleRate));
    historySize = static_cast<std::int32_t> (sampleRate * historySeconds) + 1;
    historyLeft.assign (static_cast<std::size_t> (historySize), 0.0f);
    historyRight.assign (static_cast<std::size_t> (historySize), 0.0f);
    loopLeft.assign (static_cast<std::size_t> (historySize), 0.0f);
    loopRight.assign (static_cast<std::size_t> (historySize), 0.0f);
    effectChain.prepare (sampleRate);
    hopSize = framesIn (0.005, sampleRate);
    const double framesIn5ms = 0.005 * sampleRate;
    frameSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / framesIn5ms));
    gateStep = static_cast<float> (1.0 / framesIn5ms);
    energyBins.assign (static_cast<std::size_t> (historySize / hopSize + 4), EnergyBin{});
    reset();
}

Engine::View::View (const Engine& engine) noexcept
    : sampleRate (engine.sampleRate), historySize (engine.historySize), hopSize (engine.hopSize),
      dcCoefficient (engine.dcCoefficient), historyLeft (engine.historyLeft),
      historyRight (engine.historyRight), energyBins (engine.energyBins), writeIndex (engine.writeIndex),
      recordedCount (engine.recordedCount), sampleCounter (engine.sampleCounter), binIndex (engine.binIndex),
      hopCount (engine.hopCount), loopLeft (engine.loopLeft), loopRight (engine.loopRight),
      copiedFrames (engine.copiedFrames), loopStart (engine.loopStart), onsetOffset (engine.onsetOffset),
      playPosition (engine.playPosition), repeatCount (engine.repeatCount),
      elapsedSamples (engine.elapsedSamples), sweepSamples (engine.sweepSamples),
      fadeOldLength (engine.fadeOldLength), fadeRemaining (engine.fadeRemaining), heldLeft (engine.heldLeft),
      heldRight (engine.heldRight), stage (engine.isLooping               ? Stage::looping
                                           : engine.livePassRemaining > 0 ? Stage::livePass
                                                                          : Stage::idle),
      livePassRemaining (engine.livePassRemaining), lastCapture (engine.lastCapture),
      loopGain (engine.loopGain), mixSmoothed (engine.mixSmoothed), effectChain (engine.effectChain)
{
}

Engine::View Engine::view() const noexcept
{
    return View (*this);
}

void Engine::reset() noexcept
{
    elapsedSamples = 0.0;
    writeIndex = recordedCount = loopStart = 0;
    loopLength = startLength = endLength = 0;
    playPosition = holdCounter = repeatCount = 0;
    isLooping = lastCapture = recapturePending = joinsLivePass = false;
    livePassRemaining = 0;
    snapSmoothing = true;
    lastManualMode = false;
    fadeRemaining = 0;
    onsetOffset = 0;
    sampleCounter = 0;
    binIndex = hopCount = 0;
    hopEnergy = 0.0;
    std::fill (energyBins.begin(), energyBins.end(), EnergyBin{});
    staleFrames = copiedFrames = 0;
    loopGain = tailGain = 0.0f;
    mixSmoothed = outputGainSmoothed = decaySmoothed = 1.0f;
    heldLeft = heldRight = 0.0f;
    sweepSamples = 1.0;
    dcInLeft = dcInRight = dcOutLeft = dcOutRight = 0.0f;
    effectChain.reset();
}

void Engine::alignToTimeline (std::int64_t hostFrame) noexcept
{
    if (historySize == 0)
        return;

    // The hop that holds hostFrame started `into` frames before it; its
    // energy so far belongs to another grid and is dropped.
    const auto into = static_cast<std::int32_t> (((hostFrame % hopSize) + hopSize) % hopSize);
    if (hopCount != into)
    {
        hopCount = into;
        hopEnergy = 0.0;
        hopStart = wrapOnce (writeIndex + historySize - into, historySize);
    }
    effectChain.alignOscillator (hostFrame);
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

    const float tailTarget = settings.effects.tails ? 1.0f : 0.0f;

    if (snapSmoothing)
    {
        tailGain = tailTarget;
        decaySmoothed = decayTarget;
        mixSmoothed = mixTarget;
        outputGainSmoothed = gainTarget;
        snapSmoothing = false;
    }

    const double tempo = limitTempo (settings.bpm);

    BlockValues block;
    block.tighten = (!std::isfinite (settings.tighten) || settings.tighten < 0.0f)
                        ? 0.0
                        : std::min (1.0, static_cast<double> (settings.tighten));

    // Only a loop that already plays is restarted, not one this block captures.
    if (settings.recapture && isLooping)
        recapturePending = true;
    if (settings.capture && !lastCapture && !isLooping && livePassRemaining == 0)
        startCapture (settings, tempo, block.tighten);
    // A release during the live pass cancels the capture before any repeat is heard.
    if (!settings.capture)
        livePassRemaining = 0;

    // At least this block's length, so the copy stays ahead of this block's recording.
    if (isLooping && copiedFrames < startLength)
        copyRegion (std::max (numSamples, 0) + extraCopyFrames);

    if (isLooping)
        handleContraction (settings, block);
    else
        lastManualMode = settings.manualMode;

    lastCapture = settings.capture;

    const auto smoothing = frameSmoothing;
    const auto smooth = [smoothing] (float value, float target)
    { return flushSubnormal (value + (target - value) * smoothing); };
    const auto stepGate = [step = gateStep] (float value, float target)
    { return value + std::clamp (target - value, -step, step); };
    const auto gateTarget = [this, &settings]
    { return (isLooping && settings.capture && !recapturePending) ? 1.0f : 0.0f; };
    const auto holds = [] (float value, float next) { return bitsOf (value) == bitsOf (next); };
    block.crush = std::clamp (finiteOr (settings.crush, defaults.crush), 0.0f, 1.0f);
    if (!(block.crush == crushLevelsCrush))
    {
        crushLevelsCrush = block.crush;
        crushLevels = std::exp2f (16.0f - 12.0f * block.crush);
    }
    block.levels = crushLevels;
    block.holdLength = static_cast<std::int32_t> (63.0f * block.crush * block.crush) + 1;

    effectChain.configure (settings.effects, tempo);

    // The frames go in runs: first the loop voice, the gate, the smoothers and
    // the recording frame by frame, then the effect chain over the whole run,
    // then the output. Nothing in the first pass depends on the chain's
    // output, so the order of every state's updates is unchanged, and the
    // chain's stages can overlap their work across frames.
    constexpr int runFrames = 32;
    std::array<float, runFrames> wetLeft, wetRight, dryLeft, dryRight, wetWeight, chainWeight, gain;

    // With tails the gate closes on the loop before the chain rather than on
    // the chain's output, so its echoes and room ring on after a release.
    const bool tails = settings.effects.tails;

    for (int runStart = 0; runStart < numSamples; runStart += runFrames)
    {
        const int run = std::min (runFrames, numSamples - runStart);

        // A subnormal input would be recorded and looped as it is.
        for (std::size_t f = 0; f < static_cast<std::size_t> (run); ++f)
        {
            dryLeft[f] = flushSubnormal (finiteSample (left[static_cast<std::size_t> (runStart) + f]));
            dryRight[f] = flushSubnormal (finiteSample (right[static_cast<std::size_t> (runStart) + f]));
        }

        // Gates and smoothers that one more step leaves bit for bit as they are
        // stay so for the rest of the block, whose targets hold: their steps
        // are skipped. Only a recapture or the end of a live pass moves the
        // gate's target within a block.
        const bool settled = !recapturePending && livePassRemaining == 0 &&
                             holds (loopGain, stepGate (loopGain, gateTarget())) &&
                             holds (tailGain, stepGate (tailGain, tailTarget)) &&
                             holds (mixSmoothed, smooth (mixSmoothed, mixTarget)) &&
                             holds (outputGainSmoothed, smooth (outputGainSmoothed, gainTarget)) &&
                             holds (decaySmoothed, smooth (decaySmoothed, decayTarget));

        for (int k = 0; k < run; ++k)
        {
            const auto f = static_cast<std::size_t> (k);
            const float inLeft = dryLeft[f];
            const float inRight = dryRight[f];

            if (recapturePending && settings.capture && loopGain <= 0.0f)
            {
                recapturePending = false;
                startCapture (settings, tempo, block.tighten);
                if (isLooping)
                {
                    copyRegion (numSamples - runStart - k + extraCopyFrames);
                    handleContraction (settings, block);
                }
            }

            if (!settled)
            {
                loopGain = stepGate (loopGain, gateTarget());
                tailGain = stepGate (tailGain, tailTarget);
                mixSmoothed = smooth (mixSmoothed, mixTarget);
                outputGainSmoothed = smooth (outputGainSmoothed, gainTarget);
                decaySmoothed = smooth (decaySmoothed, decayTarget);
            }

            wetLeft[f] = wetRight[f] = 0.0f;
            if (isLooping)
            {
                stepLoopVoice (settings, block);
                const float intoChain = tails ? loopGain : 1.0f;
                wetLeft[f] = heldLeft * intoChain;
                wetRight[f] = heldRight * intoChain;
            }

            wetWeight[f] = mixSmoothed * loopGain;
            // Without tails (tailGain 0) this is exactly the loop's weight.
            chainWeight[f] = mixSmoothed * std::max (loopGain, tailGain);
            gain[f] = outputGainSmoothed;

            // After the loop voice: a region captured in this frame ends with the previous frame.
            record (inLeft, inRight);

            // The live pass has recorded the whole region: the first repeat plays from the next frame.
            if (livePassRemaining > 0 && --livePassRemaining == 0)
            {
                finishLivePass (settings, block.tighten);
                copyRegion (numSamples - runStart - k + extraCopyFrames);
                handleContraction (settings, block);
            }
        }

        // The chain runs on silence too, so its delay and reverb tails keep
        // moving; with tails they are heard, and it rests once they are gone.
        if (tails)
            effectChain.processOrRest (wetLeft.data(), wetRight.data(), run);
        else
            effectChain.process (wetLeft.data(), wetRight.data(), run);

        // The DC blocker's state in locals: the output stores could alias it.
        auto inL = dcInLeft, inR = dcInRight, outL = dcOutLeft, outR = dcOutRight;
        const auto dc = dcCoefficient;

        for (std::size_t f = 0; f < static_cast<std::size_t> (run); ++f)
        {
            wetLeft[f] = blockDc (wetLeft[f], inL, outL, dc);
            wetRight[f] = blockDc (wetRight[f], inR, outR, dc);
        }

        // The mix holds no state, so each channel goes in one pass the
        // compiler can vectorise. Left before right: on a mono bus the right
        // result is the one that stays.
        mixOut (left + runStart, dryLeft.data(), wetLeft.data(), wetWeight.data(), chainWeight.data(),
                gain.data(), run);
        mixOut (right + runStart, dryRight.data(), wetRight.data(), wetWeight.data(), chainWeight.data(),
                gain.data(), run);

        dcInLeft = inL, dcInRight = inR, dcOutLeft = outL, dcOutRight = outR;
    }
}

} // namespace vorl
