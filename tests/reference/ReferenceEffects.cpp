#include "reference/ReferenceEffects.h"

#include "effects/Effects.h"
#include "effects/SampleRateLimits.h"

#include <algorithm>
#include <cmath>

namespace vorl::reference
{

namespace
{

using vorl::Chorus;
using vorl::Drive;
using vorl::Filter;
using vorl::Phaser;
using vorl::PingPongDelay;
using vorl::Room;

static_assert (Effects::numRoomLines == Room::numRoomLines && Effects::numDiffusers == Room::numDiffusers);

constexpr double pi = 3.14159265359;
constexpr double twoPi = 6.28318530718;

constexpr std::array<std::array<float, Effects::numRoomLines>, Effects::numRoomLines> makeHadamardSigns()
{
    std::array<std::array<float, Effects::numRoomLines>, Effects::numRoomLines> signs{};

    for (int j = 0; j < Effects::numRoomLines; ++j)
        for (int k = 0; k < Effects::numRoomLines; ++k)
        {
            int bits = j & k, parity = 0;

            for (; bits != 0; bits >>= 1)
                parity ^= bits & 1;

            signs[(std::size_t) j][(std::size_t) k] = parity != 0 ? -1.0f : 1.0f;
        }

    return signs;
}

constexpr auto hadamardSigns = makeHadamardSigns();

std::size_t lengthFor (double sr, double seconds, std::size_t extra)
{
    return static_cast<std::size_t> (sr * seconds) + extra;
}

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

// Linear read between two neighbours. The index is wrapped once more because
// a position a hair below zero plus the length can round up to the length.
float readInterpolated (const std::vector<float>& line, double position)
{
    const auto length = line.size();

    if (position < 0.0)
        position += (double) length;

    auto index = static_cast<std::size_t> (position);
    const auto fraction = static_cast<float> (position - (double) index);

    if (index >= length)
        index -= length;

    const auto next = index + 1 < length ? index + 1 : 0;
    return line[index] + (line[next] - line[index]) * fraction;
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

    // assign only reallocates when the new length exceeds the capacity
    for (auto& line : delayLine)
        line.assign (lengthFor (sampleRate, PingPongDelay::lineSeconds, 4), 0.0f);

    for (auto& line : chorusLine)
        line.assign (lengthFor (sampleRate, Chorus::lineSeconds, 4), 0.0f);

    for (std::size_t i = 0; i < roomLines.size(); ++i)
        roomLines[i].assign (lengthFor (sampleRate, Room::lineSeconds[i], 1), 0.0f);

    for (std::size_t i = 0; i < diffuser.size(); ++i)
        diffuser[i].assign (lengthFor (sampleRate, Room::diffuserSeconds[i], 1), 0.0f);

    // A delay time left from a faster rate would read outside a shorter line
    // if a frame ran before the next configure.
    delaySamples = std::clamp (delaySamples, 1.0, (double) delayLine[0].size() - 2.0);

    reset();
}

void Effects::reset()
{
    for (auto* group : {&delayLine, &chorusLine})
        for (auto& line : *group)
            std::fill (line.begin(), line.end(), 0.0f);

    for (auto& line : roomLines)
        std::fill (line.begin(), line.end(), 0.0f);

    for (auto& line : diffuser)
        std::fill (line.begin(), line.end(), 0.0f);

    lfoPhase = 0.0;
    diffuserIndex.fill (0);
    delayWrite = 0;
    chorusWrite = 0;
    lineIndex.fill (0);
    lineDamp.fill (0.0f);
    filterState1.fill (0.0);
    filterState2.fill (0.0);

    for (auto& stages : phaserState)
        stages.fill (0.0f);

    current = Controls{};
    modeGain = {1.0f, 0.0f, 0.0f};
    modeTarget = modeGain;
    lineGain.fill (Room::initialLineGain);
    lineGainTarget.fill (Room::initialLineGain);
}

void Effects::configure (const EffectSettings& settings, double bpm)
{
    target.cutoff = clampOr (settings.cutoff, Filter::minCutoff, Filter::maxCutoff, Filter::maxCutoff);
    target.drive = clampAmount (settings.drive);
    target.chorus = clampAmount (settings.chorus);
    target.phaser = clampAmount (settings.phaser);
    target.delay = clampAmount (settings.delay);
    target.room = clampAmount (settings.room);
    target.resonance = clampOr (settings.resonance, 0.0f, 1.0f, 0.0f);
    target.roomTone = clampOr (settings.roomTone, 0.0f, 1.0f, Room::neutralTone);

    const auto roomTime = clampOr (settings.roomTime, Room::minTime, Room::maxTime, Room::defaultTime);

    modeTarget = {0.0f, 0.0f, 0.0f};
    modeTarget[(std::size_t) std::clamp (settings.filterMode, 0, 2)] = 1.0f;

    // Lines of different lengths get their own gain so that every path through
    // the network loses 60 dB in the same time.
    for (std::size_t i = 0; i < roomLines.size(); ++i)
    {
        const auto lengthSamples = (double) roomLines[i].size();
        lineGainTarget[i] = (float) std::pow (0.001, lengthSamples / ((double) roomTime * sampleRate));
    }

    // The engine clamps the tempo; a NaN from elsewhere would turn into a read
    // position outside the line.
    const auto safeBpm = std::isfinite (bpm) ? bpm : PingPongDelay::fallbackBpm;
    const auto halfBeat = 30.0 * sampleRate / safeBpm;
    const auto limit = delayLine[0].empty() ? 1.0 : (double) delayLine[0].size() - 2.0;
    delaySamples = halfBeat < 1.0 ? 1.0 : std::min (halfBeat, limit);

    smoothing = (float) (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));
}

void Effects::process (std::array<float, 2>& frame)
{
    if (delayLine[0].empty())
        return;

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

    lfoPhase += vorl::Effects::lfoHz / sampleRate;
    lfoPhase -= std::floor (lfoPhase);

    // Filter coefficients in double: at low cutoffs g is tiny and the
    // integrator states need the headroom.
    const auto fc = std::min (Filter::maxCutoffShare * sampleRate, (double) current.cutoff);
    const auto g = std::tan (pi * fc / sampleRate);
    const auto r = (double) current.resonance;
    const auto q = Filter::minQ + Filter::resonanceQ * r * r;
    const auto k = 1.0 / q;
    const auto a1 = 1.0 / (1.0 + g * (g + k));
    const auto a2 = g * a1;
    const auto a3 = g * a2;

    // Fades the low-pass out towards the top of the range, which is an exact
    // bypass.
    const auto opening =
        (double) std::clamp ((Filter::maxCutoff - current.cutoff) / Filter::bypassFadeHz, 0.0f, 1.0f);

    const auto drive = current.drive;
    const auto driveCurve = 1.0f + Drive::maxPush * drive;
    const auto driveNorm = drive > Drive::minAmount ? std::tanh (driveCurve) : 1.0f;
    const auto chorusAmount = Chorus::wetShare * current.chorus;
    const auto phaserAmount = Phaser::wetShare * current.phaser;

    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        auto y = frame[ch];

        // State-variable filter, trapezoidal integration
        {
            auto& s1 = filterState1[ch];
            auto& s2 = filterState2[ch];
            const auto u = (double) y;
            const auto e = u - s2;
            const auto band = a1 * s1 + a2 * e;
            const auto low = s2 + a2 * s1 + a3 * e;
            s1 = 2.0 * band - s1;
            s2 = 2.0 * low - s2;
            const auto high = u - k * band - low;

            y = (float) ((double) modeGain[0] * (u + opening * (low - u)) + (double) modeGain[1] * high +
                         (double) modeGain[2] * (k * band));
        }

        if (drive > Drive::minAmount)
            y += (std::tanh (driveCurve * y) / driveNorm - y) * drive;

        // Chorus
        {
            auto& line = chorusLine[ch];
            line[chorusWrite] = y;
            const auto sweep = std::sin (twoPi * (lfoPhase + Chorus::rightOffsetCycles * (double) ch));
            const auto delay = (Chorus::baseDelaySeconds + Chorus::depthSeconds * sweep) * sampleRate;
            const auto delayed = readInterpolated (line, (double) chorusWrite - delay);
            y = y * (1.0f - chorusAmount) + chorusAmount * delayed;
        }

        // Phaser: four first-order allpasses, no feedback
        {
            const auto sweepHz = Phaser::sweepCentreHz +
                                 Phaser::sweepDepthHz *
                                     std::sin (twoPi * (lfoPhase + Phaser::rightOffsetCycles * (double) ch));
            const auto t = (float) std::tan (pi * sweepHz / sampleRate);
            const auto a = (t - 1.0f) / (t + 1.0f);
            auto x = y;

            for (auto& z : phaserState[ch])
            {
                const auto out = a * x + z;
                z = x - a * out;
                x = out;
            }

            y = (1.0f - phaserAmount) * y + phaserAmount * x;
        }

        frame[ch] = y;
    }

    // Ping-pong delay: each line hears its own side plus part of the other
    // line, through tanh so the stored samples stay inside (-1, 1).
    {
        auto& left = delayLine[0];
        auto& right = delayLine[1];
        const auto readPosition = (double) delayWrite - delaySamples;
        const auto dL = readInterpolated (left, readPosition);
        const auto dR = readInterpolated (right, readPosition);
        const auto x1 = frame[1];
        const auto wet = PingPongDelay::wetShare * current.delay;

        left[delayWrite] = std::tanh (frame[0] + PingPongDelay::crossFeed * dR);
        frame[0] += wet * dL;
        right[delayWrite] = std::tanh (x1 + PingPongDelay::crossFeed * dL);
        frame[1] = x1 + wet * dR;
    }

    // Room: two allpass diffusers per side into an eight-line feedback network
    {
        const auto diffuse = [this] (std::size_t d, float in)
        {
            auto& line = diffuser[d];
            auto& index = diffuserIndex[d];
            const auto out = line[index] - Room::diffuserCoefficient * in;
            line[index] = in + Room::diffuserCoefficient * out;
            index = index + 1 < line.size() ? index + 1 : 0;
            return out;
        };

        // Diffusers run in the order 1, 2, 3, 4.
        const auto leftStage = diffuse (0, frame[0]);
        const auto rightStage = diffuse (1, frame[1]);
        const auto inL = diffuse (2, leftStage);
        const auto inR = diffuse (3, rightStage);

        const auto damping =
            (float) (1.0 - std::exp (-twoPi * Room::toneBaseHz *
                                     std::pow (Room::toneRatio, (double) current.roomTone) / sampleRate));

        std::array<float, numRoomLines> f{};

        for (std::size_t j = 0; j < numRoomLines; ++j)
        {
            const auto oldest = roomLines[j][lineIndex[j]];
            f[j] = lineDamp[j] + (oldest - lineDamp[j]) * damping;
            lineDamp[j] = f[j];
            lineGain[j] = smoothTowards (lineGain[j], lineGainTarget[j], smoothing);
        }

        for (std::size_t j = 0; j < numRoomLines; ++j)
        {
            auto sum = 0.0f;

            for (std::size_t m = 0; m < numRoomLines; ++m)
                sum += hadamardSigns[j][m] * f[m];

            const auto mixed = Room::hadamardScale * sum;
            const auto input = (j % 2 == 0) ? inL : inR;
            auto& line = roomLines[j];
            auto& index = lineIndex[j];
            line[index] = lineGain[j] * mixed + Room::inputGain * Room::inputSign[j] * input;
            index = index + 1 < line.size() ? index + 1 : 0;
        }

        const auto wet = Room::tapGain * current.room;
        frame[0] += wet * (f[0] + f[2] - f[4] + f[6]);
        frame[1] += wet * (f[1] - f[3] + f[5] + f[7]);
    }

    delayWrite = delayWrite + 1 < delayLine[0].size() ? delayWrite + 1 : 0;
    chorusWrite = chorusWrite + 1 < chorusLine[0].size() ? chorusWrite + 1 : 0;
}

} // namespace vorl::reference
