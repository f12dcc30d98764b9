#pragma once

#include "effects/EffectSettings.h"

namespace vorl
{

enum class CaptureMode : std::int32_t
{
    last, // loop the stretch that ends at the capture
    next  // loop the stretch that begins at the capture
};

// Per-block engine settings, built on the stack by the processor. The engine
// clamps and replaces out-of-range values itself.
struct Settings
{
    bool capture = false; // capture gate as a level
    // Restart a playing loop: its gate closes as on a release and, once it is
    // silent, the region is captured again (with this record's lengths) and
    // the gate opens, all while `capture` stays on. Played notes use it.
    bool recapture = false;
    double bpm = 120.0;
    double startBeats = 1.0;
    double endBeats = 0.0625;
    double sweepBeats = 8.0;
    float mix = 1.0f;
    float crush = 0.0f;
    float outputGain = 1.0f;
    EffectSettings effects;
    bool manualMode = false;
    float tighten = 0.0f; // 0 = start length, 1 = minimum length
    float decay = 1.0f;   // 1 = repeats keep their level
    CaptureMode captureMode = CaptureMode::last;
    // Read at a capture (its rising edge, or a recapture) only, for a capture
    // on a grid line that this block starts on or has just passed.
    // CaptureMode::last: the stretch ends on the capture point and the
    // repeats start at its first frame, without looking for an onset.
    bool skipOnsetSearch = false;
    // The capture point was this many frames before this block's first
    // frame. CaptureMode::next: the region begins there, from audio already
    // recorded, and the first repeat comes one loop length after it. Last
    // with skipOnsetSearch: the stretch ends there and the repeats are picked
    // up where they would be had they started there. Held to 0 .. 60 ms and
    // to what has been recorded since the last reset.
    std::int32_t captureLateFrames = 0;
    // Grid that capture and release snap to, in beats; 0 = act at once.
    double quantizeBeats = 0.0;
};

} // namespace vorl
