#include "effects/Effects.h"

#include "effects/Kernels.h"
#include "effects/SampleRateLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorl
{

namespace
{
template <typename Stages> struct allAreStages;
template <typename... S> struct allAreStages<std::tuple<S...>>
{
    static constexpr bool value = (isStage<S>::value && ...);
};
static_assert (allAreStages<EffectStages>::value,
               "every stage needs prepare, reset, view, Controls::holdFirst, fill and process (see Stage.h)");

constexpr int framesPerAnchor = 512;

// Any value that is not finite takes the fallback.
float clampOr (float value, float low, float high, float fallback)
{
    return std::isfinite (value) ? std::clamp (value, low, high) : fallback;
}

// NaN fails every comparison and would slip through std::clamp into the
// smoothers, where it would stay for good; an infinite amount clamps as usual.
float clampAmount (float value)
{
    return std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 1.0f);
}

// A smoother heading for zero would otherwise settle on a subnormal and
// hand it to the stages every frame.
float smoothTowards (float value, float target, float coefficient)
{
    return flushSubnormal (value + (target - value) * coefficient);
}

// Every field bit for bit: a NaN or a -0.0 must reach the clamps as it did.
static_assert (sizeof (EffectSettings) == 12 * 4, "a new settings field needs its line in sameSettings");
bool sameSettings (const EffectSettings& a, const EffectSettings& b)
{
    const auto same = [] (const auto& x, const auto& y) { return std::memcmp (&x, &y, sizeof (x)) == 0; };
    return same (a.cutoff, b.cutoff) && same (a.drive, b.drive) && same (a.chorus, b.chorus) &&
           same (a.phaser, b.phaser) && same (a.delay, b.delay) && same (a.room, b.room) &&
           same (a.filterMode, b.filterMode) && same (a.resonance, b.resonance) &&
           same (a.roomTime, b.roomTime) && same (a.roomTone, b.roomTone) && a.tails == b.tails &&
           a.driveMode == b.driveMode;
}
} // namespace

void Effects::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, minSampleRate, maxSampleRate)
                                               : fallbackSampleRate;

    forEachStage (
        [this] (auto& stage, auto index)
        {
            stage.prepare (sampleRate);

            using Stage = std::decay_t<decltype (stage)>;
            if constexpr (readsModulation<Stage>::value)
            {
                rightOffsetSin[index] = std::sin (twoPi * Stage::rightOffsetCycles);
                rightOffsetCos[index] = std::cos (twoPi * Stage::rightOffsetCycles);
            }
        },
        StageIndices{});

    smoothingRate = 0.0;
    framesToRest = static_cast<std::int32_t> (std::ceil (quietSecondsToRest * sampleRate));
    prepared = true;

    reset();
}

void Effects::silenceStages()
{
    forEachStage ([] (auto& stage, auto) { stage.reset(); }, StageIndices{});
}

void Effects::reset()
{
    silenceStages();

    lfoPhase = 0.0;
    current = Controls{};
    current.lineGain.fill (Room::initialLineGain);
    target.modeGain = current.modeGain;
    target.lineGain = current.lineGain;

    roomTimeKey =
        std::numeric_limits<float>::quiet_NaN(); // the gain targets were just set to their initial value
    oscillatorPhase = -1.0;
    controlsMoved = true;
    configured = false; // the targets just set must be set again

    resting = false;
    quietFrames = 0;
    watchedDelay = watchedRoom = 0.0f;
}

void Effects::configure (const EffectSettings& settings, double bpm)
{
    // The host hands the same settings every block: they would set the same
    // targets, tempo and mode again. A reset or prepare since forgets them.
    if (configured && sameSettings (settings, lastSettings) &&
        std::memcmp (&bpm, &lastBpm, sizeof (bpm)) == 0)
        return;

    lastSettings = settings;
    lastBpm = bpm;
    configured = true;

    const auto before = target;
    target.cutoff = clampOr (settings.cutoff, Filter::minCutoff, Filter::maxCutoff, Filter::maxCutoff);
    target.drive = clampAmount (settings.drive);
    target.chorus = clampAmount (settings.chorus);
    target.phaser = clampAmount (settings.phaser);
    target.delay = clampAmount (settings.delay);
    target.room = clampAmount (settings.room);
    target.resonance = clampOr (settings.resonance, 0.0f, 1.0f, 0.0f);
    target.roomTone = clampOr (settings.roomTone, 0.0f, 1.0f, Room::neutralTone);

    target.modeGain = {0.0f, 0.0f, 0.0f};
    target.modeGain[(std::size_t) std::clamp (settings.filterMode, 0, 2)] = 1.0f;

    const auto roomTime = clampOr (settings.roomTime, Room::minTime, Room::maxTime, Room::defaultTime);

    if (!(roomTime == roomTimeKey))
    {
        roomTimeKey = roomTime;
        target.lineGain = std::get<Room> (stages).gainsFor (roomTime);
    }

    std::get<PingPongDelay> (stages).setTempo (bpm);
    std::get<Drive> (stages).setMode (settings.driveMode);

    if (smoothingRate != sampleRate)
    {
        smoothingRate = sampleRate;
        smoothing = (float) (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));
        controlsMoved = true;
    }

    if (std::memcmp (&before, &target, sizeof (target)) != 0)
        controlsMoved = true;
}

Effects::View Effects::view() const
{
    return {sampleRate,      lfoPhase,         smoothing,       target, current, current.modeGain,
            target.modeGain, current.lineGain, target.lineGain, stages, resting, quietFrames};
}

std::size_t Effects::bufferBytes() const
{
    std::size_t floats = 0;
    const auto add = [&floats] (const auto& lines)
    {
        for (const auto& line : lines)
            floats += line.capacity();
    };
    add (std::get<PingPongDelay> (stages).view().delayLine);
    add (std::get<Chorus> (stages).view().chorusLine);
    add (std::get<Room> (stages).view().roomLines);
    add (std::get<Room> (stages).view().diffuser);
    return floats * sizeof (float);
}

void Effects::settleForTest()
{
    current = target;
    controlsMoved = true;
}

void Effects::alignOscillator (std::int64_t hostFrame)
{
    const auto cycles = std::fmod (static_cast<double> (hostFrame) * (lfoHz / sampleRate), 1.0);
    lfoPhase = cycles < 0.0 ? cycles + 1.0 : cycles;
}

void Effects::advancePhase()
{
    lfoPhase += lfoHz / sampleRate;

    // floor of a phase in [0, 2) is 0 or 1; the library call is only needed
    // for a phase that was set from outside
    if (lfoPhase >= 1.0 || lfoPhase < 0.0)
        lfoPhase -= std::floor (lfoPhase);
}

// The whole batch's oscillator in locals: the per-frame state never
// round-trips through memory.
void Effects::advanceOscillator (PerFrame<double>& sines, PerFrame<double>& cosines, std::size_t n)
{
    if (rotationRate != sampleRate)
    {
        rotationRate = sampleRate;
        rotationSin = std::sin (twoPi * (lfoHz / sampleRate));
        rotationCos = std::cos (twoPi * (lfoHz / sampleRate));
        oscillatorPhase = -1.0; // anchors the first frame
    }

    const auto step = lfoHz / sampleRate;
    auto phase = lfoPhase;
    auto sine = oscillatorSin, cosine = oscillatorCos;
    auto untilAnchor = framesToAnchor;
    // a phase set from outside since the last frame
    auto anchor = phase != oscillatorPhase;

    for (std::size_t f = 0; f < n; ++f)
    {
        const auto previous = phase;
        phase += step;

        // floor of a phase in [0, 2) is 0 or 1; the library call is only needed
        // for a phase that was set from outside
        if (phase >= 1.0 || phase < 0.0)
            phase -= std::floor (phase);

        if (anchor || phase < previous || --untilAnchor <= 0)
        {
            sine = std::sin (twoPi * phase);
            cosine = std::cos (twoPi * phase);
            untilAnchor = framesPerAnchor;
        }
        else
        {
            const auto s = sine * rotationCos + cosine * rotationSin;
            cosine = cosine * rotationCos - sine * rotationSin;
            sine = s;
        }

        anchor = false;
        sines[f] = sine;
        cosines[f] = cosine;
    }

    lfoPhase = oscillatorPhase = phase;
    oscillatorSin = sine;
    oscillatorCos = cosine;
    framesToAnchor = untilAnchor;
}

void Effects::process (std::array<float, 2>& frame)
{
    process (&frame[0], &frame[1], 1);
}

void Effects::process (float* left, float* right, int numFrames)
{
    if (!prepared)
        return;

    // What a rest assumed no longer holds once the chain has run without watching.
    resting = false;
    quietFrames = 0;

    for (int done = 0; done < numFrames;)
    {
        const auto n = std::min (numFrames - done, maxBatchFrames);
        processBatch (left + done, right + done, n);
        done += n;
    }
}

void Effects::processOrRest (float* left, float* right, int numFrames)
{
    if (!prepared)
        return;

    // Targets change only in configure, so a rise shows at the first frame
    // after it however the frames are cut into calls.
    if (target.delay > watchedDelay || target.room > watchedRoom)
    {
        resting = false;
        quietFrames = 0;
    }
    watchedDelay = target.delay;
    watchedRoom = target.room;

    for (int done = 0; done < numFrames;)
    {
        auto* l = left + done;
        auto* r = right + done;
        const auto remaining = numFrames - done;

        if (resting)
        {
            int silent = 0;
            while (silent < remaining && l[silent] == 0.0f && r[silent] == 0.0f)
                ++silent;

            rest (silent);
            std::fill_n (l, silent, 0.0f);
            std::fill_n (r, silent, 0.0f);
            done += silent;

            if (silent < remaining)
            {
                resting = false;
                quietFrames = 0;
            }
            continue;
        }

        // The rest can begin only after the frame that completes the quiet
        // stretch, never inside a batch that runs past it.
        const auto n = std::min ({remaining, maxBatchFrames, framesToRest - quietFrames});
        runUntilQuiet (l, r, n);
        done += n;
    }
}

void Effects::runUntilQuiet (float* left, float* right, int numFrames)
{
    PerFrame<bool> silentInput;
    for (int f = 0; f < numFrames; ++f)
        silentInput[(std::size_t) f] = left[f] == 0.0f && right[f] == 0.0f;

    processBatch (left, right, numFrames);

    for (int f = 0; f < numFrames; ++f)
    {
        const auto quiet =
            silentInput[(std::size_t) f] && std::abs (left[f]) < restLevel && std::abs (right[f]) < restLevel;
        quietFrames = quiet ? quietFrames + 1 : 0;
    }

    if (quietFrames >= framesToRest)
    {
        resting = true;
        current = target;
        controlsMoved = true;
    }
}

// Resting frames move the oscillator's phase as running ones do, so that the
// chorus and phaser pick up where a chain that never rested would be; its
// sine is taken afresh from the phase when the chain runs again. Nothing is
// heard, so the smoothers jump to their targets.
void Effects::rest (int numFrames)
{
    for (int f = 0; f < numFrames; ++f)
        advancePhase();

    current = target;
    controlsMoved = true;
}

// A smoother that sits on its fixed point keeps computing the same value.
bool Effects::smoothersSettled() const
{
    bool result = true;
    Controls::forEach (current, target,
                       [this, &result] (float value, float goal)
                       { result = result && smoothTowards (value, goal, smoothing) == value; });
    return result;
}

// Runs each stage over the whole batch before the next stage. No stage reads
// what a later stage writes, and every stage still visits the frames in
// order, so this computes exactly what frame-by-frame processing does; the
// frames of one stage are independent enough for the processor to overlap.
void Effects::processBatch (float* left, float* right, int n)
{
    if (n <= 0)
        return;

    PerFrame<double> modulationLeft;
    std::array<PerFrame<double>, numStages> modulationRight; // only modulated stages' lanes are written

    PerFrame<double> oscillatorCosines;
    advanceOscillator (modulationLeft, oscillatorCosines, (std::size_t) n);

    forEachStage (
        [&] (auto& stage, auto index)
        {
            using Stage = std::decay_t<decltype (stage)>;
            if constexpr (readsModulation<Stage>::value)
                for (std::size_t f = 0; f < (std::size_t) n; ++f)
                    modulationRight[index][f] = modulationLeft[f] * rightOffsetCos[index] +
                                                oscillatorCosines[f] * rightOffsetSin[index];
            if constexpr (takesModulation<Stage>::value)
                stage.takeModulation (modulationLeft, modulationRight[index], n);
        },
        StageIndices{});

    const auto holdControls = [this] (int frames)
    {
        forEachStage ([&] (auto&, auto index) { std::get<index> (controls).values.holdFirst (frames); },
                      StageIndices{});
        heldFrames = frames;
    };

    if (controlsMoved)
    {
        // When every smoother is settled, the controls of the whole batch are
        // those of its first frame and only the oscillator moves.
        const auto settled = smoothersSettled();

        for (std::size_t f = 0; f < (settled ? 1 : (std::size_t) n); ++f)
        {
            Controls::forEach (current, target,
                               [this] (float& value, float goal)
                               { value = smoothTowards (value, goal, smoothing); });

            forEachStage ([&] (auto& stage, auto index)
                          { stage.fill (std::get<index> (controls).values, f, current); },
                          StageIndices{});
        }

        if (settled)
        {
            holdControls (n);
            controlsMoved = false;
        }
    }
    else if (n > heldFrames)
    {
        // Still settled since the last fill: its controls hold, on more frames.
        holdControls (n);
    }

    forEachStage (
        [&] (auto& stage, auto index)
        {
            const auto& lane = readsModulation<std::decay_t<decltype (stage)>>::value ? modulationRight[index]
                                                                                      : modulationLeft;
            stage.process (Batch{left, right, n, modulationLeft, lane}, std::get<index> (controls).values);
        },
        StageIndices{});

    // A huge but finite input can overflow a stage's state, and every stage
    // feeds its state back into the signal: an infinity or NaN shows in the
    // output at the latest when its line comes round. The stages then start
    // again from silence, as does the batch; the controls and the oscillator
    // go on as they were.
    if (!allFinite (left, n) || !allFinite (right, n))
    {
        silenceStages();
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
    }
}

} // namespace vorl
