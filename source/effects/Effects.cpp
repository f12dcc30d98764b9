#include "effects/Effects.h"

#include "effects/Kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorl
{

namespace
{
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 384000.0;
constexpr double fallbackSampleRate = 48000.0;

constexpr float defaultRoomTime = 1.8f;
constexpr float neutralRoomTone = 0.5f;
constexpr float initialLineGain = 0.7f;
constexpr float roomTapGain = 0.35f;

constexpr double lfoHz = 0.35;
constexpr int framesPerAnchor = 512;

// Fixed phase offsets of the right channel's chorus (a quarter cycle) and
// phaser (0.15 cycle), as sine and cosine of the offset angle.
const double chorusOffsetSin = std::sin (twoPi * 0.25);
const double chorusOffsetCos = std::cos (twoPi * 0.25);
const double phaserOffsetSin = std::sin (twoPi * 0.15);
const double phaserOffsetCos = std::cos (twoPi * 0.15);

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

float smoothTowards (float value, float target, float coefficient)
{
    return value + (target - value) * coefficient;
}
} // namespace

void Effects::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) ? std::clamp (newSampleRate, minSampleRate, maxSampleRate)
                                               : fallbackSampleRate;

    filter.prepare (sampleRate);
    chorus.prepare (sampleRate);
    phaser.prepare (sampleRate);
    delay.prepare (sampleRate);
    room.prepare (sampleRate);
    smoothingRate = 0.0;

    reset();
}

void Effects::silenceStages()
{
    filter.reset();
    drive.reset();
    chorus.reset();
    phaser.reset();
    delay.reset();
    room.reset();
}

void Effects::reset()
{
    silenceStages();

    lfoPhase = 0.0;
    current = Controls{};
    modeGain = {1.0f, 0.0f, 0.0f};
    modeTarget = modeGain;
    lineGain.fill (initialLineGain);
    lineGainTarget.fill (initialLineGain);

    roomTimeKey =
        std::numeric_limits<float>::quiet_NaN(); // the gain targets were just set to their initial value
    oscillatorPhase = -1.0;
}

void Effects::configure (const EffectSettings& settings, double bpm)
{
    target.cutoff = clampOr (settings.cutoff, 20.0f, Filter::maxCutoff, Filter::maxCutoff);
    target.drive = clampAmount (settings.drive);
    target.chorus = clampAmount (settings.chorus);
    target.phaser = clampAmount (settings.phaser);
    target.delay = clampAmount (settings.delay);
    target.room = clampAmount (settings.room);
    target.resonance = clampOr (settings.resonance, 0.0f, 1.0f, 0.0f);
    target.roomTone = clampOr (settings.roomTone, 0.0f, 1.0f, neutralRoomTone);

    modeTarget = {0.0f, 0.0f, 0.0f};
    modeTarget[(std::size_t) std::clamp (settings.filterMode, 0, 2)] = 1.0f;

    const auto roomTime = clampOr (settings.roomTime, 0.3f, 6.0f, defaultRoomTime);

    if (!(roomTime == roomTimeKey))
    {
        roomTimeKey = roomTime;
        lineGainTarget = room.gainsFor (roomTime);
    }

    delay.setTempo (bpm);

    if (smoothingRate != sampleRate)
    {
        smoothingRate = sampleRate;
        smoothing = (float) (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));
    }
}

Effects::View Effects::view() const
{
    return {sampleRate,    lfoPhase,      smoothing,    target,         current,
            modeGain,      modeTarget,    lineGain,     lineGainTarget, filter.view(),
            chorus.view(), phaser.view(), delay.view(), room.view()};
}

std::size_t Effects::bufferBytes() const
{
    std::size_t floats = 0;
    const auto add = [&floats] (const auto& lines)
    {
        for (const auto& line : lines)
            floats += line.capacity();
    };
    add (delay.view().delayLine);
    add (chorus.view().chorusLine);
    add (room.view().roomLines);
    add (room.view().diffuser);
    return floats * sizeof (float);
}

void Effects::settleForTest()
{
    current = target;
    modeGain = modeTarget;
    lineGain = lineGainTarget;
}

void Effects::alignOscillator (std::int64_t hostFrame)
{
    const auto cycles = std::fmod (static_cast<double> (hostFrame) * (lfoHz / sampleRate), 1.0);
    lfoPhase = cycles < 0.0 ? cycles + 1.0 : cycles;
}

void Effects::advanceOscillator()
{
    const auto previous = lfoPhase;
    lfoPhase += lfoHz / sampleRate;

    // floor of a phase in [0, 2) is 0 or 1; the library call is only needed
    // for a phase that was set from outside
    if (lfoPhase >= 1.0 || lfoPhase < 0.0)
        lfoPhase -= std::floor (lfoPhase);

    const auto wrapped = lfoPhase < previous;

    if (previous != oscillatorPhase || wrapped || --framesToAnchor <= 0 || rotationRate != sampleRate)
    {
        oscillatorSin = std::sin (twoPi * lfoPhase);
        oscillatorCos = std::cos (twoPi * lfoPhase);
        framesToAnchor = framesPerAnchor;

        if (rotationRate != sampleRate)
        {
            rotationRate = sampleRate;
            rotationSin = std::sin (twoPi * (lfoHz / sampleRate));
            rotationCos = std::cos (twoPi * (lfoHz / sampleRate));
        }
    }
    else
    {
        const auto s = oscillatorSin * rotationCos + oscillatorCos * rotationSin;
        oscillatorCos = oscillatorCos * rotationCos - oscillatorSin * rotationSin;
        oscillatorSin = s;
    }

    oscillatorPhase = lfoPhase;
}

void Effects::process (std::array<float, 2>& frame)
{
    process (&frame[0], &frame[1], 1);
}

void Effects::process (float* left, float* right, int numFrames)
{
    if (delay.view().delayLine[0].empty()) // not prepared
        return;

    for (int done = 0; done < numFrames;)
    {
        const auto n = std::min (numFrames - done, maxBatchFrames);
        processBatch (left + done, right + done, n);
        done += n;
    }
}

// A smoother that sits on its fixed point keeps computing the same value.
bool Effects::smoothersSettled() const
{
    const auto still = [this] (float value, float goal)
    { return smoothTowards (value, goal, smoothing) == value; };
    bool result = still (current.cutoff, target.cutoff) && still (current.drive, target.drive) &&
                  still (current.chorus, target.chorus) && still (current.phaser, target.phaser) &&
                  still (current.delay, target.delay) && still (current.room, target.room) &&
                  still (current.resonance, target.resonance) && still (current.roomTone, target.roomTone);
    for (std::size_t m = 0; m < modeGain.size(); ++m)
        result = result && still (modeGain[m], modeTarget[m]);
    for (std::size_t j = 0; j < lineGain.size(); ++j)
        result = result && still (lineGain[j], lineGainTarget[j]);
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

    Modulation modulation;
    Filter::Controls filterAt;
    Drive::Controls driveAt;
    Chorus::Controls chorusAt;
    Phaser::Controls phaserAt;
    PingPongDelay::Controls delayAt;
    Room::Controls roomAt;

    // When every smoother is settled, the controls of the whole batch are
    // those of its first frame and only the oscillator moves.
    const auto settled = smoothersSettled();

    for (std::size_t f = 0; f < (std::size_t) n; ++f)
    {
        advanceOscillator();

        modulation.left[f] = oscillatorSin;
        modulation.chorusRight[f] = oscillatorSin * chorusOffsetCos + oscillatorCos * chorusOffsetSin;
        modulation.phaserRight[f] = oscillatorSin * phaserOffsetCos + oscillatorCos * phaserOffsetSin;

        if (settled && f > 0)
            continue;

        current.cutoff = smoothTowards (current.cutoff, target.cutoff, smoothing);
        current.drive = smoothTowards (current.drive, target.drive, smoothing);
        current.chorus = smoothTowards (current.chorus, target.chorus, smoothing);
        current.phaser = smoothTowards (current.phaser, target.phaser, smoothing);
        current.delay = smoothTowards (current.delay, target.delay, smoothing);
        current.room = smoothTowards (current.room, target.room, smoothing);
        current.resonance = smoothTowards (current.resonance, target.resonance, smoothing);
        current.roomTone = smoothTowards (current.roomTone, target.roomTone, smoothing);

        for (std::size_t m = 0; m < modeGain.size(); ++m)
            modeGain[m] = smoothTowards (modeGain[m], modeTarget[m], smoothing);

        for (std::size_t j = 0; j < lineGain.size(); ++j)
            lineGain[j] = smoothTowards (lineGain[j], lineGainTarget[j], smoothing);

        filter.tune (current.cutoff, current.resonance);
        filter.writeCoefficients (filterAt, f);
        filterAt.lowWeight[f] = (double) modeGain[0];
        filterAt.highWeight[f] = (double) modeGain[1];
        filterAt.bandWeight[f] = (double) modeGain[2];
        driveAt.amount[f] = current.drive;
        driveAt.norm[f] = drive.normFor (current.drive);
        chorusAt.amount[f] = 0.35f * current.chorus;
        phaserAt.amount[f] = 0.5f * current.phaser;
        delayAt.wet[f] = 0.5f * current.delay;
        roomAt.wet[f] = roomTapGain * current.room;
        roomAt.damping[f] = room.dampingFor (current.roomTone);
        roomAt.gains[f] = lineGain;
    }

    if (settled)
    {
        filterAt.holdFirst (n);
        driveAt.holdFirst (n);
        chorusAt.holdFirst (n);
        phaserAt.holdFirst (n);
        delayAt.holdFirst (n);
        roomAt.holdFirst (n);
    }

    PerFrame<float> yl, yr;
    filter.process (left, right, yl.data(), yr.data(), n, filterAt);
    drive.process (yl.data(), yr.data(), n, driveAt);
    chorus.process (yl.data(), yr.data(), n, modulation, chorusAt);
    phaser.process (yl.data(), yr.data(), n, modulation, phaserAt);
    delay.process (yl.data(), yr.data(), n, delayAt);
    room.process (yl.data(), yr.data(), left, right, n, roomAt);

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
