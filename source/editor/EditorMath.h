#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <optional>

// What the editor computes, apart from drawing: value texts and their
// readers, sizes and scales, the presets, and the numbers of the status
// display. Nothing here needs a window.
namespace vorl::editor
{

inline constexpr int baseWidth = 760;
inline constexpr int baseHeight = 700;
inline constexpr float minScale = 0.6f;
inline constexpr float maxScale = 1.25f;

// Nearest integer, halves to the even neighbour (12.5 -> 12, 13.5 -> 14).
double roundHalfEven (double value);

// `value` with exactly `decimals` decimals, halves rounded away from zero.
juce::String fixedText (double value, int decimals);

enum class ValueFormat
{
    percent,   // 0.35 <-> "35%"
    seconds,   // 1.8 <-> "1.80 s"
    decibels,  // -3 <-> "-3.0 dB"
    whole,     // 120 <-> "120"
    frequency, // 440 <-> "440 Hz", 2500 <-> "2.5 kHz"
};

juce::String valueToText (ValueFormat format, double value);
double textToValue (ValueFormat format, const juce::String& text);

// The text drawn inside a knob: only the `tighten` and `decay` knobs have one.
juce::String knobText (const juce::String& componentId, double value);

// The editor's scale for its current size.
float scaleForSize (int width, int height);

// The scale a new editor opens at: the saved one, limited to the allowed
// range and, when the screen's user area is known, to what fits on it.
float initialScale (float savedScale, std::optional<juce::Rectangle<int>> userArea);

// Size of the editor at scale `scale` (products in single precision).
juce::Point<int> sizeForScale (float scale);

// "90%" for 0.9.
juce::String scalePercentText (float scale);

// The UI size selector's items "60%" .. "125%" (IDs 1 to 5).
const juce::StringArray& uiSizeItems();
int uiSizePercent (int itemId);
juce::Point<int> sizeForPercent (int percent);

// The tail shape selector's items "Pluck", "Short", "Open", "Full" (IDs 1 to 4).
const juce::StringArray& tailShapeItems();
double tailPresetDecay (int itemId);
// The item whose decay is within 0.05 of `decay`, or 0 for none.
int tailPresetItem (double decay);

// Loop length a capture would give now: `startIndex` and `endIndex` are the
// raw choice values of the initial and minimum loop, read as the processor
// reads them.
double predictedLoopMs (double bpm, double startIndex, double endIndex, double tightenPercent);

// The loop length the display shows: the playing loop's, else the prediction.
double displayLoopMs (float loopLengthMs, float bpm, float startIndex, float endIndex, double tightenPercent);

// Time until one repeat has fallen to -60 dB, or "FULL REPEAT".
juce::String tailReadout (double decayPercent, double loopMs);

// "500.0 ms".
juce::String loopLengthText (double loopMs);

// The preset menu's text: the loaded preset's name, "(modified)" once a
// control has moved, "No preset" before any loaded.
juce::String presetText (const juce::String& name, bool modified);

// A loop length as a note value at `bpm`, a whole note being one 4/4 bar:
// "1/16" within 3 % of a power-of-two note, else "≈ 1/12" with the nearest
// whole divisor; "1 bar", "2 bars" and "≈ 1.5 bars" above a whole note.
juce::String noteValueText (double loopMs, double bpm);

// "LOOP 500.0 ms (1/4) / 120.0 BPM HOST" while a loop plays, where the tempo
// is the host's (`hostTempo`) or MANUAL BPM's.
juce::String statusLine (float loopLengthMs, double displayMs, float bpm, bool hostTempo);

// "LIVE PASS 500.0 ms (1/4) / 120.0 BPM MANUAL" while a capture in mode Next
// plays its stretch through before it loops.
juce::String livePassLine (float livePassMs, float bpm, bool hostTempo);

// "ARMED / CAPTURES ON THE NEXT 1 BAR LINE" while a capture waits for the
// quantize grid (`grid`: the QUANTIZE menu's text), "ARMED / RELEASES ON ..."
// while a release does and the loop still plays.
juce::String armedLine (const juce::String& grid, bool release = false);

juce::String tightenCaption (bool manualMode);

// The hint under the tighten knob. In manual mode, how to use it; in
// automatic mode the knob cannot be dragged, so it says how far the
// contraction has gone while it runs ("AUTO SWEEP 43%", the knob's own
// figure) and otherwise over how many beats it will run.
juce::String tightenHint (bool manualMode, float contractionProgress, double sweepBeats);

// "×1" while the loop plays its first repeat, one more at each repeat after:
// `repeatCount` counts the repeats begun after the first.
juce::String repeatCountText (std::int32_t repeatCount);

// What the tighten knob shows, 0 to 100: while the loop contracts on its own
// (`contractionProgress` 0 to 1), how far it has gone; otherwise (a negative
// progress) the parameter's own value.
double tightenKnobValue (double tightenPercent, float contractionProgress);

// The slider property that, when set, holds the value a knob draws in place
// of its own; the parameter keeps its value.
inline constexpr const char* shownValueProperty = "shownValue";

// The repeat envelope in base coordinates: 167 points from x 548 to 714,
// level 1 at y 280 and silence at y 336.
inline constexpr int envelopePointCount = 167;
std::array<juce::Point<float>, envelopePointCount> envelopeCurve (double decayPercent);

} // namespace vorl::editor
