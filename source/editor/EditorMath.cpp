/*
 * Turns parameter values and loop readings into the texts, window sizes and curve points of the
 * editor. The functions keep no state between calls beyond constant tables, so each result depends
 * on the arguments alone. Number texts rest on two roundings, roundHalfEven for whole numbers and
 * fixedText for decimals, which treat ties differently. Loop lengths are in milliseconds and are
 * measured against the tempo for their note value. Menu choices travel as item ids that count from
 * 1 and must stay in step with the tables behind them.
 */
#include "editor/EditorMath.h"

#include "engine/LoopRules.h"
#include "plugin/Parameters.h"

#include <algorithm>
#include <cmath>

namespace vorl::editor
{

// A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Working from the floor makes this
// hold below zero too, where -2.5 has floor -3 and fraction 0.5 and gives -2.
double roundHalfEven (double value)
{
    const auto floor = std::floor (value);
    const auto fraction = value - floor;
    if (fraction < 0.5)
        return floor;
    if (fraction > 0.5)
        return floor + 1.0;
    return std::fmod (floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

juce::String fixedText (double value, int decimals)
{
    if (!std::isfinite (value))
        return "0";

    long long scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;

    // Counting in whole units of the last decimal keeps 31.25 -> "31.3", which
    // the C library's ties-to-even formatting would print as 31.2.
    const auto units = std::llround (value * (double) scale);
    // The sign is split off first because integer division would lose it: -0.5 at one decimal is
    // -5 units, and -5 / 10 is 0. A value that rounds to zero units, such as -0.04, gets no minus
    // sign.
    const auto magnitude = units < 0 ? -units : units;

    juce::String text (units < 0 ? "-" : "");
    text << juce::String (magnitude / scale);
    // The remainder needs its leading zeros back: 1.05 at two decimals is 105 units, whose
    // remainder 5 must read "05".
    if (decimals > 0)
        text << "." << juce::String (magnitude % scale).paddedLeft ('0', decimals);
    return text;
}

juce::String valueToText (ValueFormat format, double value)
{
    switch (format)
    {
    case ValueFormat::percent:
        return juce::String ((int) roundHalfEven (value * 100.0)) + "%";
    case ValueFormat::seconds:
        return fixedText (value, 2) + " s";
    case ValueFormat::decibels:
        return fixedText (value, 1) + " dB";
    case ValueFormat::whole:
        return juce::String ((int) roundHalfEven (value));
    case ValueFormat::frequency:
        // The unit is chosen before rounding, so 999.6 reads "1000 Hz" while 1000 reads "1.0 kHz".
        if (value < 1000.0)
            return juce::String ((int) roundHalfEven (value)) + " Hz";
        return fixedText (value / 1000.0, 1) + " kHz";
    }
    return {};
}

// Reverses valueToText as far as the rounded text allows. The number is parsed from the start of
// the text and the unit after it is ignored, except that a k in a frequency multiplies by 1000:
// "1.3 kHz" gives 1300.
double textToValue (ValueFormat format, const juce::String& text)
{
    const auto number = text.getDoubleValue();
    switch (format)
    {
    case ValueFormat::percent:
        return number / 100.0;
    case ValueFormat::frequency:
        return text.containsChar ('k') || text.containsChar ('K') ? number * 1000.0 : number;
    case ValueFormat::seconds:
    case ValueFormat::decibels:
    case ValueFormat::whole:
        return number;
    }
    return number;
}

juce::String knobText (const juce::String& componentId, double value)
{
    if (componentId != params::id (params::tighten) && componentId != params::id (params::decay))
        return {};
    // The same limit as in tailReadout, so both switch to their full wording together. Just below
    // it, 99.9 still rounds to "100%".
    if (componentId == params::id (params::decay) && value > 99.95)
        return "FULL";
    return juce::String ((long long) roundHalfEven (value)) + "%";
}

float scaleForSize (int width, int height)
{
    return std::min ((float) width / (float) baseWidth, (float) height / (float) baseHeight);
}

float initialScale (float savedScale, std::optional<juce::Rectangle<int>> userArea)
{
    // The processor keeps the scale finite; anything else opens at its initial 0.9.
    auto scale = std::isfinite (savedScale) ? savedScale : 0.9f;
    scale = scale < minScale ? minScale : std::min (scale, maxScale);

    if (userArea.has_value())
    {
        const auto fitWidth = (float) (userArea->getWidth() - 60) / (float) baseWidth;
        const auto fitHeight = (float) (userArea->getHeight() - 80) / (float) baseHeight;
        // The fit can only shrink the saved scale. The minimum is applied last and wins, so on a
        // very small screen the window stays at minScale even if it does not fit.
        scale = std::max (minScale, std::min ({scale, fitWidth, fitHeight}));
    }
    return scale;
}

juce::Point<int> sizeForScale (float scale)
{
    return {juce::roundToInt ((float) baseWidth * scale), juce::roundToInt ((float) baseHeight * scale)};
}

juce::String scalePercentText (float scale)
{
    return juce::String (juce::roundToInt (scale * 100.0f)) + "%";
}

const juce::StringArray& uiSizeItems()
{
    static const juce::StringArray items{"60%", "75%", "90%", "100%", "125%"};
    return items;
}

// The percentages must keep the order of uiSizeItems. Ids below 1 give the first entry and ids
// above 5 the last.
int uiSizePercent (int itemId)
{
    static constexpr std::array<int, 5> percents{60, 75, 90, 100, 125};
    const auto index = itemId >= 1 ? std::min (itemId, 5) - 1 : 0;
    return percents[(size_t) index];
}

juce::Point<int> sizeForPercent (int percent)
{
    return {juce::roundToInt (percent * baseWidth / 100.0), juce::roundToInt (percent * baseHeight / 100.0)};
}

const juce::StringArray& tailShapeItems()
{
    static const juce::StringArray items{"Pluck", "Short", "Open", "Full"};
    return items;
}

// Decay percentages in the order of tailShapeItems; tailPresetDecay and tailPresetItem both index
// this table by id minus 1.
static constexpr std::array<double, 4> tailPresetDecays{10.0, 35.0, 70.0, 100.0};

double tailPresetDecay (int itemId)
{
    const auto index = itemId >= 1 ? std::min (itemId, 4) - 1 : 0;
    return tailPresetDecays[(size_t) index];
}

// Finds the preset that a decay value stands on, within 0.05 so that small rounding differences
// still match: 34.97 gives item 2. A value between presets gives 0, which is no item's id.
int tailPresetItem (double decay)
{
    for (int item = 4; item >= 1; --item)
        if (std::abs (decay - tailPresetDecays[(size_t) item - 1]) < 0.05)
            return item;
    return 0;
}

// At 120 BPM a beat lasts 500 ms, so a four-beat choice becomes 2000 ms before the contraction is
// applied.
double predictedLoopMs (double bpm, double startIndex, double endIndex, double tightenPercent)
{
    const auto beatsPerMinute = bpm >= minTempo ? bpm : minTempo; // also catches NaN
    const auto beatMs = 60000.0 / beatsPerMinute;
    const auto initial = beatMs * beatsForLoopChoice (startIndex);
    const auto minimum = beatMs * beatsForLoopChoice (endIndex);
    return contractedLength (initial, minimum, tightenPercent / 100.0);
}

// A measured length wins; zero, a negative length or NaN falls through to the prediction.
double displayLoopMs (float loopLengthMs, float bpm, float startIndex, float endIndex, double tightenPercent)
{
    if (loopLengthMs > 0.0f)
        return loopLengthMs;
    return predictedLoopMs (bpm, startIndex, endIndex, tightenPercent);
}

juce::String tailReadout (double decayPercent, double loopMs)
{
    const auto d = decayPercent / 100.0;
    if (d > 0.9995)
        return "FULL REPEAT";

    const auto k = envelopeRate (d);
    // The envelope falls as exp(-k * x), with x the fraction of the repeat, and reaches -60 dB, a
    // thousandth, at x = ln(1000) / k. With k = 13.81551 that is half the loop, or 250 ms of 500.
    // A slower decay is capped at the loop end, and the test on k avoids dividing by zero.
    const auto fraction = k > 0.0 ? std::min (1.0, 6.907755 / k) : 1.0;
    return fixedText (fraction * loopMs, 1) + " ms TAIL";
}

juce::String loopLengthText (double loopMs)
{
    return fixedText (loopMs, 1) + " ms";
}

juce::String presetText (const juce::String& name, bool modified)
{
    if (name.isEmpty())
        return "No preset";
    return modified ? name + " (modified)" : name;
}

juce::String noteValueText (double loopMs, double bpm)
{
    // A bar here is four beats, 2000 ms at 120 BPM.
    const auto barMs = 240000.0 / (bpm >= minTempo ? bpm : minTempo); // also catches NaN
    const auto bars = loopMs / barMs;
    if (!(bars > 0.0) || !std::isfinite (bars))
        return {};

    // Loop lengths are whole frames and contract continuously, so a note
    // value is named within a tolerance rather than exactly.
    constexpr double tolerance = 0.03;
    // Rounding the logarithm finds the closest power of two by ratio. At 120 BPM, 510 ms is 0.255
    // bars, within 2% of 0.25, and reads "1/4"; 750 ms is 0.375 bars, too far from 0.5, and reads
    // as about 1/3.
    const auto nearestPower = std::exp2 (std::round (std::log2 (bars)));
    const juce::String approx (juce::CharPointer_UTF8 ("\xe2\x89\x88 "));
    if (std::abs (bars / nearestPower - 1.0) <= tolerance)
    {
        if (nearestPower < 1.0)
            return "1/" + juce::String (juce::roundToInt (1.0 / nearestPower));
        const auto whole = juce::roundToInt (nearestPower);
        return juce::String (whole) + (whole == 1 ? " bar" : " bars");
    }
    // From two thirds of a bar up, the reciprocal is 1.5 or less and would mostly round to a
    // meaningless "1/1", so the length is given in bars instead.
    if (bars < 2.0 / 3.0)
        return approx + "1/" + juce::String (juce::roundToInt (1.0 / bars));
    return approx + fixedText (bars, 1) + " bars";
}

namespace
{

juce::String lengthAndTempo (double loopMs, float bpm, bool hostTempo)
{
    return fixedText (loopMs, 1) + " ms (" + noteValueText (loopMs, bpm) + ") / " + fixedText (bpm, 1) +
           " BPM " + (hostTempo ? "HOST" : "MANUAL");
}

// "8", "0.25", "2.5": the sweep moves in quarter beats.
juce::String beatsText (double beats)
{
    auto text = fixedText (beats, 2);
    // Zeros go before the point, which shields those of the whole part: "10.00" becomes "10." and
    // then "10". Without a point, the "0" that fixedText gives for a non-finite value would be
    // trimmed to nothing.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text + (text == "1" ? " BEAT" : " BEATS");
}

} // namespace

// loopLengthMs only decides whether a loop is shown; the length printed is displayMs.
juce::String statusLine (float loopLengthMs, double displayMs, float bpm, bool hostTempo)
{
    if (loopLengthMs > 0.0f)
        return "LOOP " + lengthAndTempo (displayMs, bpm, hostTempo);
    return "Play audio, then CAPTURE / click again to RELEASE";
}

juce::String livePassLine (float livePassMs, float bpm, bool hostTempo)
{
    return "LIVE PASS " + lengthAndTempo (livePassMs, bpm, hostTempo);
}

juce::String tightenCaption (bool manualMode)
{
    return manualMode ? "TIGHTEN / LOOP SPEED" : "TIGHTEN / AUTO SWEEP";
}

juce::String armedLine (const juce::String& grid, bool release)
{
    return juce::String (release ? "ARMED / RELEASES" : "ARMED / CAPTURES") + " ON THE NEXT " +
           grid.toUpperCase() + " LINE";
}

juce::String tightenHint (bool manualMode, float contractionProgress, double sweepBeats)
{
    if (manualMode)
        return "DRAG TO SHORTEN / REOPEN";
    // A negative progress means no sweep is under way. Otherwise the percentage comes from
    // tightenKnobValue, so hint and knob agree; its first argument is unused on this path.
    if (contractionProgress >= 0.0f) // also catches NaN
        return "AUTO SWEEP " +
               knobText (params::id (params::tighten), tightenKnobValue (0.0, contractionProgress));
    return "AUTO SWEEP OVER " + beatsText (sweepBeats) + " ONCE CAPTURED";
}

double tightenKnobValue (double tightenPercent, float contractionProgress)
{
    if (!(contractionProgress >= 0.0f)) // also catches NaN
        return tightenPercent;
    return 100.0 * std::min (1.0, (double) contractionProgress);
}

// Plots the decay that tailReadout estimates: one repeat is 166 units wide, and the level runs
// from y = 280 at full down towards 336 at silence. With a rate of 2, point 83 lies at 336 - 56 *
// exp(-1), about 315.4.
std::array<juce::Point<float>, envelopePointCount> envelopeCurve (double decayPercent)
{
    const auto dc = (float) std::clamp (decayPercent / 100.0, 0.0, 1.0);
    const auto kc = envelopeRate (dc);

    std::array<juce::Point<float>, envelopePointCount> points;
    points[0] = {548.0f, 280.0f};
    for (int i = 1; i < envelopePointCount; ++i)
        points[(size_t) i] = {548.0f + (float) i, 336.0f - 56.0f * std::exp (-kc * (float) i / 166.0f)};
    return points;
}

// The count starts at zero, so 0 shows as 1, and negative counts do too. Widening before adding 1
// keeps the largest 32-bit count from overflowing.
juce::String repeatCountText (std::int32_t repeatCount)
{
    return juce::String::fromUTF8 ("\xc3\x97") + juce::String ((juce::int64) std::max (repeatCount, 0) + 1);
}

} // namespace vorl::editor
