#include "plugin/CaptureGrid.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Host positions in beats carry rounding: a line this close after a frame
// still falls on it.
constexpr double frameTolerance = 1.0e-6;

// Some hosts give their position in whole ticks (Ardour's VST3: 1920 a beat,
// 12.5 frames at 120 BPM and 48 kHz); a report this close to the count is
// the same place, and the count, exact to the frame, goes on.
constexpr double hostRoundingBeats = 0.002;
} // namespace

void CaptureGrid::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    blockStart = 0;
    reset();
}

void CaptureGrid::reset() noexcept
{
    gateOn = false;
    wanted = false;
    restartArmed = false;
    restartDue = false;
    lineOfChange.reset();
    lastChange = std::numeric_limits<std::int64_t>::min();
    restartCount();
}

void CaptureGrid::restartCount() noexcept
{
    countedBeats = 0.0;
    countFollowsHost = false;
}

void CaptureGrid::beginBlock (std::optional<double> hostBeats, double bpm, double newStepBeats,
                              int numFrames) noexcept
{
    const bool tempoKnown = std::isfinite (bpm) && bpm > 0.0;
    beatsPerFrame = tempoKnown ? bpm / 60.0 / sampleRate : 0.0;
    const bool positionKnown = hostBeats.has_value() && std::isfinite (*hostBeats);
    const bool countAgrees =
        positionKnown && countFollowsHost && std::abs (*hostBeats - countedBeats) <= hostRoundingBeats;
    blockBeats = positionKnown && !countAgrees ? *hostBeats : countedBeats;
    countFollowsHost = positionKnown || countFollowsHost;
    stepBeats = tempoKnown && std::isfinite (newStepBeats) ? std::max (0.0, newStepBeats) : 0.0;
    blockFrames = std::max (0, numFrames);

    if (!armed())
        return;
    if (!hasGrid())
        apply (0, std::nullopt); // the grid was turned off while a change waited
    else
        actIfLineWithin (0, 0); // a block, or a host's loop, that starts on a line
}

void CaptureGrid::ask (bool newWanted, int at) noexcept
{
    wanted = newWanted;
    if (!armed())
        return;
    if (!hasGrid())
        apply (at, std::nullopt);
    else
        actIfLineWithin (at, lateWindow());
}

void CaptureGrid::askRestart (int at) noexcept
{
    restartArmed = true;
    if (!hasGrid())
        apply (at, std::nullopt);
    else
        actIfLineWithin (at, lateWindow());
}

int CaptureGrid::nextChange (int from, int end) const noexcept
{
    if (!armed() || !hasGrid() || from >= end)
        return end;
    return std::min (end, from + 1 + framesToLine (from + 1));
}

void CaptureGrid::advanceTo (int at) noexcept
{
    if (armed() && hasGrid())
        actIfLineWithin (at, 0);
}

void CaptureGrid::endBlock() noexcept
{
    countedBeats = beatsAt (blockFrames);
    blockStart += blockFrames;
}

bool CaptureGrid::takeRestart() noexcept
{
    return std::exchange (restartDue, false);
}

std::optional<int> CaptureGrid::takeLine() noexcept
{
    return std::exchange (lineOfChange, std::nullopt);
}

int CaptureGrid::framesSinceLine (int at) const noexcept
{
    const double steps = beatsAt (at) / stepBeats;
    const double line = std::floor (steps + frameTolerance * beatsPerFrame / stepBeats) * stepBeats;
    const auto lineFrame = (int) std::ceil ((line - blockBeats) / beatsPerFrame - frameTolerance);
    return std::max (0, at - lineFrame);
}

int CaptureGrid::framesToLine (int at) const noexcept
{
    const double steps = beatsAt (at) / stepBeats;
    const double line = std::ceil (steps - frameTolerance * beatsPerFrame / stepBeats) * stepBeats;
    const auto lineFrame = (int) std::ceil ((line - blockBeats) / beatsPerFrame - frameTolerance);
    return std::max (0, lineFrame - at);
}

int CaptureGrid::lateWindow() const noexcept
{
    const double stepFrames = stepBeats / beatsPerFrame;
    return (int) std::floor (std::min (lateShareOfStep * stepFrames, lateSecondsAtMost * sampleRate));
}

void CaptureGrid::actIfLineWithin (int at, int window) noexcept
{
    const int since = framesSinceLine (at);
    const bool lineAfterLastChange = blockStart + at - since > lastChange;
    if (since <= window && lineAfterLastChange)
        apply (at, since);
}

void CaptureGrid::apply (int at, std::optional<int> framesAgo) noexcept
{
    if (restartArmed && wanted)
        restartDue = true;
    restartArmed = false;
    if (gateOn == wanted && !restartDue)
        return; // nothing changes: a restart asked for while the gate goes off
    gateOn = wanted;
    lineOfChange = framesAgo;
    lastChange = blockStart + at;
}
