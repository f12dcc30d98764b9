// The editor's computations that need no window: value texts and readers,
// knob texts, sizes, presets and the numbers of the status display.
#include "editor/EditorMath.h"
#include "engine/Engine.h"
#include "engine/LoopRules.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstdint>
#include <utility>

using namespace vorl::editor;

namespace
{

// Feeds tables of inputs to the editor's pure functions and compares the returned texts, sizes and
// numbers with literals worked out by hand. Some tests check functions against each other instead:
// a shown text is read back, the tail readout is looked up on the drawn curve, and the predicted
// loop length is compared with the one a real engine captures. TextCase serves both directions,
// value to text and text to value. The tests share no state, and table rows are checked with
// EXPECT, so one failing row does not hide the rows after it.
struct TextCase
{
    ValueFormat format;
    double value;
    const char* text;
};

// Percent values are fractions, so 0.35 shows as 35%, while the other formats take the value in
// its own unit. Two edges matter here: -0.04 dB rounds to zero and must lose its sign, and
// frequencies change unit at 1000, so 999 stays in Hz and 1000 becomes 1.0 kHz.
TEST (ValueTexts, ShowEachKindOfValue)
{
    const TextCase cases[] = {
        {ValueFormat::percent, 0.35, "35%"},
        {ValueFormat::percent, 1.0, "100%"},
        {ValueFormat::percent, 0.0, "0%"},
        // Halves go to the even neighbour.
        {ValueFormat::percent, 0.125, "12%"},
        {ValueFormat::percent, 0.375, "38%"},
        {ValueFormat::percent, 0.625, "62%"},
        {ValueFormat::seconds, 1.8, "1.80 s"},
        {ValueFormat::seconds, 0.3, "0.30 s"},
        {ValueFormat::seconds, 6.0, "6.00 s"},
        {ValueFormat::decibels, -24.0, "-24.0 dB"},
        {ValueFormat::decibels, 6.0, "6.0 dB"},
        {ValueFormat::decibels, -3.46, "-3.5 dB"},
        {ValueFormat::decibels, -0.04, "0.0 dB"},
        {ValueFormat::whole, 120.0, "120"},
        {ValueFormat::whole, 120.5, "120"},
        {ValueFormat::whole, 121.5, "122"},
        {ValueFormat::whole, 299.99, "300"},
        {ValueFormat::frequency, 20.0, "20 Hz"},
        {ValueFormat::frequency, 440.0, "440 Hz"},
        {ValueFormat::frequency, 500.5, "500 Hz"},
        {ValueFormat::frequency, 501.5, "502 Hz"},
        {ValueFormat::frequency, 999.0, "999 Hz"},
        {ValueFormat::frequency, 1000.0, "1.0 kHz"},
        {ValueFormat::frequency, 2500.0, "2.5 kHz"},
        {ValueFormat::frequency, 20000.0, "20.0 kHz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (valueToText (c.format, c.value), juce::String (c.text)) << "value " << c.value;
}

// The unit is optional and the reader must undo the scaling of the display: 35 and 35% both give
// 0.35, and a k in either case multiplies by 1000. Text without a number, such as "fast", reads as
// 0 rather than failing.
TEST (ValueTexts, ReadTypedText)
{
    const TextCase cases[] = {
        {ValueFormat::frequency, 2500.0, "2.5k"},    {ValueFormat::frequency, 2500.0, "2.5K"},
        {ValueFormat::frequency, 2500.0, "2.5 kHz"}, {ValueFormat::frequency, 440.0, "440"},
        {ValueFormat::frequency, 440.0, "440 Hz"},   {ValueFormat::percent, 0.35, "35%"},
        {ValueFormat::percent, 0.35, "35"},          {ValueFormat::percent, 1.0, "100 %"},
        {ValueFormat::seconds, 1.5, "1.5"},          {ValueFormat::seconds, 1.8, "1.80 s"},
        {ValueFormat::decibels, -3.5, "-3.5 dB"},    {ValueFormat::whole, 98.0, "98"},
        {ValueFormat::whole, 0.0, "fast"},
    };
    // The tolerance only absorbs floating-point error from that scaling; typed text is not rounded
    // to the displayed precision.
    for (const auto& c : cases)
        EXPECT_NEAR (textToValue (c.format, c.text), c.value, 1e-12) << c.text;
}

// Showing a value and reading it back may lose only what the display rounded away. 12345 Hz shows
// as 12.3 kHz and reads back as 12300, which is 45 off and within the allowed 50.
TEST (ValueTexts, ShownTextReadsBackToTheShownPrecision)
{
    struct Case
    {
        ValueFormat format;
        double value;
        // Half of the last shown digit, in the unit of the value: one percent is 0.01 as a
        // fraction, hence 0.005.
        double precision;
    };
    const Case cases[] = {
        {ValueFormat::percent, 0.42, 0.005},  {ValueFormat::seconds, 2.37, 0.005},
        {ValueFormat::decibels, -17.3, 0.05}, {ValueFormat::whole, 87.0, 0.5},
        {ValueFormat::frequency, 640.0, 0.5}, {ValueFormat::frequency, 12345.0, 50.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (textToValue (c.format, valueToText (c.format, c.value)), c.value, c.precision)
            << valueToText (c.format, c.value);
}

// Knob values run from 0 to 100, unlike the 0 to 1 fractions of ValueFormat::percent. FULL belongs
// to decay alone and starts just above 99.95, so 99.95 itself still shows 100%. Halves go to the
// even number (12.5 gives 12, 13.5 gives 14), and IDs are matched with their case, so "Decay"
// shows nothing.
TEST (KnobText, OnlyTightenAndDecayShowText)
{
    struct Case
    {
        const char* componentId;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"decay", 100.0, "FULL"}, {"decay", 99.96, "FULL"}, {"decay", 99.95, "100%"},
        {"decay", 35.0, "35%"},   {"decay", 0.0, "0%"},     {"tighten", 100.0, "100%"},
        {"tighten", 12.5, "12%"}, {"tighten", 13.5, "14%"}, {"tighten", 12.51, "13%"},
        {"cutoff", 50.0, ""},     {"", 50.0, ""},           {"Decay", 100.0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (knobText (c.componentId, c.value), juce::String (c.text))
            << c.componentId << " " << c.value;
}

// The saved scale is limited by the screen's width less 60 and height less 80, then held between
// 0.6 and 1.25. The lower limit wins over the screen: 320 x 240 would allow only 160 / 700, yet
// the result is 456 x 420. A saved scale that is NaN or infinite is replaced by 0.9.
TEST (Sizes, InitialScaleFitsTheSavedScaleToTheScreen)
{
    struct Case
    {
        float saved;
        // Empty when no screen is known; then only the range limits apply to the saved scale.
        std::optional<juce::Rectangle<int>> userArea;
        int width, height;
    };
    const Case cases[] = {
        {0.9f, juce::Rectangle<int> (0, 0, 1920, 1200), 684, 630},
        // min (1.25, 1220 / 760, 720 / 700) = 720 / 700
        {1.25f, juce::Rectangle<int> (0, 0, 1280, 800), 782, 720},
        // A screen's user area need not start at the origin; only its size counts.
        {1.25f, juce::Rectangle<int> (100, 30, 1280, 800), 782, 720},
        // min (1.25, 740 / 760, 520 / 700) = 520 / 700
        {1.25f, juce::Rectangle<int> (0, 0, 800, 600), 565, 520},
        {1.0f, juce::Rectangle<int> (0, 0, 320, 240), 456, 420},
        {0.3f, std::nullopt, 456, 420},
        {2.0f, std::nullopt, 950, 875},
        {1.0f, std::nullopt, 760, 700},
        {std::nanf (""), std::nullopt, 684, 630},
        {INFINITY, std::nullopt, 684, 630},
    };
    for (const auto& c : cases)
    {
        // Goes on to whole pixels because that is where rounding shows: 720 / 700 of 760 is 781.7,
        // which must become 782.
        const auto size = sizeForScale (initialScale (c.saved, c.userArea));
        EXPECT_EQ (size, juce::Point<int> (c.width, c.height)) << "saved " << c.saved;
    }
}

// Item IDs count from 1, since JUCE combo boxes keep 0 for "nothing selected".
TEST (Sizes, UiSizeItemsGiveTheirSizes)
{
    struct Case
    {
        int itemId;
        int width, height;
    };
    const Case cases[] = {
        {1, 456, 420},
        {2, 570, 525},
        {3, 684, 630},
        {4, 760, 700},
        {5, 950, 875},
        // Out-of-range IDs fall back to the nearest end.
        {0, 456, 420},
        {-3, 456, 420},
        {9, 950, 875},
    };
    for (const auto& c : cases)
        EXPECT_EQ (sizeForPercent (uiSizePercent (c.itemId)), juce::Point<int> (c.width, c.height))
            << c.itemId;

    // The order is tied to the IDs: the text at index n - 1 must name the percentage that
    // uiSizePercent gives for item n, or the menu would apply a different size from the one it
    // shows.
    const juce::StringArray expected{"60%", "75%", "90%", "100%", "125%"};
    EXPECT_EQ (uiSizeItems(), expected);
}

// The scale is the smaller of width / 760 and height / 700. For 800 x 700 these are 1.05 and 1.0,
// so the text is 100%.
TEST (Sizes, ScaleAndPercentOfASize)
{
    struct Case
    {
        int width, height;
        const char* percent;
    };
    const Case cases[] = {
        {760, 700, "100%"}, {684, 630, "90%"}, {661, 609, "87%"},
        {950, 875, "125%"}, {456, 420, "60%"}, {800, 700, "100%"}, // the narrower side decides
    };
    for (const auto& c : cases)
        EXPECT_EQ (scalePercentText (scaleForSize (c.width, c.height)), juce::String (c.percent));

    // One case for each deciding side: 661 / 760 is 0.8697, just under 609 / 700 = 0.87, so the
    // width decides here and the height decides in the next check.
    EXPECT_FLOAT_EQ (scaleForSize (661, 609), 661.0f / 760.0f);
    EXPECT_FLOAT_EQ (scaleForSize (760, 609), 609.0f / 700.0f);
}

// A decay matches a preset when it lies within about 0.05 of it, and 0 means that no preset
// matches. 70.02 is still item 3 while 70.06 is none. The match at 99.96 agrees with the knob,
// which shows FULL from there too.
TEST (TailPresets, DecayValuesMatchTheirPresets)
{
    struct Case
    {
        double decay;
        int item;
    };
    const Case cases[] = {
        {100.0, 4}, {99.96, 4}, {99.94, 0}, {70.0, 3}, {70.02, 3}, {70.06, 0},
        {69.96, 3}, {35.0, 2},  {35.04, 2}, {10.0, 1}, {9.9, 0},   {50.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (tailPresetItem (c.decay), c.item) << c.decay;

    // Indexed by item - 1. The loop also requires each preset's decay to select that same preset
    // again, so choosing an item cannot leave the menu showing another one.
    const double decays[] = {10.0, 35.0, 70.0, 100.0};
    for (int item = 1; item <= 4; ++item)
    {
        EXPECT_EQ (tailPresetDecay (item), decays[item - 1]);
        EXPECT_EQ (tailPresetItem (tailPresetDecay (item)), item);
    }
    // Items outside 1 to 4 take the nearest preset instead of failing.
    EXPECT_EQ (tailPresetDecay (0), 10.0);
    EXPECT_EQ (tailPresetDecay (7), 100.0);
}

// The tail grows with decay until it is as long as the loop and is then held at the loop length:
// 39.9 already gives 500.0 ms. Only above 99.95 does the text change to FULL REPEAT, the same
// limit as in knobText.
TEST (StatusDisplay, TailReadoutForAHalfSecondLoop)
{
    struct Case
    {
        double decay;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "8.6 ms TAIL"},    {10.0, "64.0 ms TAIL"},   {35.0, "378.1 ms TAIL"}, {39.9, "500.0 ms TAIL"},
        {70.0, "500.0 ms TAIL"}, {99.95, "500.0 ms TAIL"}, {99.96, "FULL REPEAT"},  {100.0, "FULL REPEAT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (tailReadout (c.decay, 500.0), juce::String (c.text)) << c.decay;

    // Just below the point where the tail reaches the loop's end.
    EXPECT_NE (tailReadout (39.8, 500.0), juce::String ("500.0 ms TAIL"));
}

TEST (StatusDisplay, TailReadoutIsWhereTheDrawnEnvelopeReachesMinus60dB)
{
    // The readout and the curve come from the same repeat envelope: at the
    // readout's fraction of the repeat, the drawn level must be 1/1000.
    for (const double decay : {0.0, 10.0, 20.0, 35.0})
    {
        // With a loop of 1000 ms, dividing by 1000 gives the fraction of the repeat.
        // getDoubleValue reads the leading number and ignores the text after it. Decays from about
        // 40 up are left out because their readout is capped at the loop length and no longer
        // marks -60 dB.
        const auto readoutMs = tailReadout (decay, 1000.0).getDoubleValue();
        const auto fraction = readoutMs / 1000.0;
        const auto curve = envelopeCurve (decay);
        // The curve has 167 points and so 166 steps; the fraction lands between two of them.
        const auto position = fraction * 166.0;
        const auto below = (size_t) std::floor (position);
        // Must stop the test, since the lines below index curve[below + 1].
        ASSERT_LT (below + 1, curve.size());
        // Turns a y coordinate back into a level: y 280 is level 1, y 336 is level 0, and the box
        // is 56 high.
        const auto levelAt = [&] (size_t i) { return (336.0 - curve[i].y) / 56.0; };
        const auto t = position - (double) below;
        // Interpolates the logarithms because the level falls exponentially between points; a
        // straight line between the two levels would read too high.
        const auto level =
            std::exp ((1.0 - t) * std::log (levelAt (below)) + t * std::log (levelAt (below + 1)));
        // The tolerance leaves room for the readout's single decimal. At decay 0 the level falls
        // about 3.5 dB per ms, so an error of 0.05 ms already shifts it by 0.17 dB.
        EXPECT_NEAR (20.0 * std::log10 (level), -60.0, 0.2) << "decay " << decay;
    }
}

// Tighten moves the length geometrically from the initial to the minimum length: halfway between
// 500 and 31.25 ms is the square root of their product, 125 ms, not the average.
TEST (StatusDisplay, PredictedLoopLength)
{
    struct Case
    {
        float bpm;
        // Indices into the list of loop choices, not beats; index 0 is 4 beats and index 2 is 1
        // beat.
        float start, end;
        double tighten;
        const char* text;
    };
    const Case cases[] = {
        // 120 BPM, initial "1/4", minimum "1/64"
        {120.0f, 2.0f, 6.0f, 0.0, "500.0 ms"},
        {120.0f, 2.0f, 6.0f, 50.0, "125.0 ms"},
        {120.0f, 2.0f, 6.0f, 100.0, "31.3 ms"},
        // A minimum longer than the initial loop leaves the initial length.
        {120.0f, 6.0f, 2.0f, 0.0, "31.3 ms"},
        {120.0f, 6.0f, 2.0f, 50.0, "31.3 ms"},
        {120.0f, 6.0f, 2.0f, 100.0, "31.3 ms"},
        {60.0f, 0.0f, 7.0f, 0.0, "4000.0 ms"},
        // Tempos below 30 BPM count as 30.
        {10.0f, 0.0f, 0.0f, 0.0, "8000.0 ms"},
        {std::nanf (""), 0.0f, 0.0f, 0.0, "8000.0 ms"},
    };
    // The leading 0 says that no loop is playing, which makes displayLoopMs fall back to the
    // prediction.
    for (const auto& c : cases)
        EXPECT_EQ (loopLengthText (displayLoopMs (0.0f, c.bpm, c.start, c.end, c.tighten)),
                   juce::String (c.text))
            << c.bpm << " " << c.start << " " << c.end << " " << c.tighten;

    // 31.25 ms exactly, which one decimal shows as 31.3.
    EXPECT_DOUBLE_EQ (predictedLoopMs (120.0, 2.0, 6.0, 100.0), 31.25);
}

// The loop length, in frames, of a manual-mode capture with the settings the
// processor makes of these parameter values.
std::int32_t capturedLength (vorl::Engine& engine, float bpm, float startIndex, float endIndex,
                             float tightenPercent)
{
    // The same engine is used for many captures, so the previous loop has to go before its length
    // is measured again.
    engine.reset();
    vorl::Settings settings;
    settings.capture = true;
    settings.manualMode = true;
    // The tempo goes through the same limit as in the engine's rules, so the comparison covers
    // that step as well.
    settings.bpm = vorl::limitTempo (bpm);
    settings.startBeats = vorl::beatsForLoopChoice (startIndex);
    settings.endBeats = vorl::beatsForLoopChoice (endIndex);
    // The engine takes tighten as a fraction from 0 to 1, the parameter is a percentage.
    settings.tighten = tightenPercent / 100.0f;
    float left = 0.0f, right = 0.0f;
    // One silent frame is enough: the loop length is set in the block where capture turns on, and
    // the audio content plays no part in it.
    engine.process (&left, &right, 1, settings);
    return engine.loopLength;
}

TEST (StatusDisplay, PredictionIsTheLoopTheEngineCaptures)
{
    // The engine truncates both ends of the contraction to whole frames
    // before it interpolates, and the result once more: the prediction may
    // differ by those truncations carried through the law, and no more.
    const float choices[][2] = {{0.0f, 7.0f}, {2.0f, 6.0f}, {3.0f, 3.0f}, {5.0f, 1.0f}, {1.0f, 4.0f}};
    for (const double sampleRate : {44100.0, 48000.0})
    {
        vorl::Engine engine;
        engine.prepare (sampleRate);
        for (const float bpm : {30.0f, 61.5f, 97.0f, 120.0f, 173.3f, 300.0f})
            for (const auto& [start, end] : choices)
                for (const float tighten : {0.0f, 37.0f, 100.0f})
                {
                    // Milliseconds to frames, left unrounded so that only the engine's own
                    // truncations make a difference.
                    const auto predictedFrames =
                        displayLoopMs (0.0f, bpm, start, end, tighten) * sampleRate / 1000.0;
                    const auto beatFrames = sampleRate * 60.0 / bpm;
                    const auto initial = beatFrames * vorl::beatsForLoopChoice (start);
                    // A minimum longer than the initial loop is cut to it, as the prediction does;
                    // choices 5 and 1 exercise this.
                    const auto minimum = std::min (initial, beatFrames * vorl::beatsForLoopChoice (end));
                    const auto t = tighten / 100.0;
                    // The length is initial^(1 - t) * minimum^t, so a relative error in either end
                    // counts with its exponent. Truncation takes less than one frame from each
                    // end, hence 1 / (end - 1), and the leading 1.0 covers the final truncation.
                    // With 1500 frames at tighten 100 the slack is 1 + 1500 / 1499, about 2
                    // frames.
                    const auto slack =
                        1.0 + predictedFrames * ((1.0 - t) / (initial - 1.0) + t / (minimum - 1.0));
                    EXPECT_NEAR (capturedLength (engine, bpm, start, end, tighten), predictedFrames, slack)
                        << sampleRate << " Hz, " << bpm << " BPM, choices " << start << " and " << end
                        << ", tighten " << tighten;
                }
    }
}

// A playing length above zero is returned unchanged and the other arguments are ignored. In the
// second check the prediction would be 60000 / 97 = 618.6 ms, so 187.5 can only come from the
// first argument.
TEST (StatusDisplay, PlayingLoopOverridesThePrediction)
{
    EXPECT_DOUBLE_EQ (displayLoopMs (500.0f, 120.0f, 0.0f, 7.0f, 80.0), 500.0);
    EXPECT_DOUBLE_EQ (displayLoopMs (187.5f, 97.0f, 2.0f, 6.0f, 0.0), 187.5);
}

// The loop is named by its note value. At 97.5 BPM a whole note lasts 2461.5 ms, and 2461.5 /
// 93.75 = 26.3 gives the approximate 1/26. Literals with bytes outside ASCII go through
// CharPointer_UTF8, because a juce::String made from a plain char pointer expects ASCII.
TEST (StatusDisplay, StatusLineInBothStates)
{
    EXPECT_EQ (statusLine (500.0f, 500.0, 120.0f, false),
               juce::String ("LOOP 500.0 ms (1/4) / 120.0 BPM MANUAL"));
    EXPECT_EQ (statusLine (93.75f, 93.75, 97.5f, true),
               juce::String (juce::CharPointer_UTF8 ("LOOP 93.8 ms (\xe2\x89\x88 1/26) / 97.5 BPM HOST")));
    // A playing length of 0 selects the instruction text; neither the predicted 500 ms nor the
    // tempo source may show up in it.
    for (const bool host : {false, true})
        EXPECT_EQ (statusLine (0.0f, 500.0, 120.0f, host),
                   juce::String ("Play audio, then CAPTURE / click again to RELEASE"));
}

TEST (StatusDisplay, LivePassLineNamesTheStretchAndTheTempo)
{
    EXPECT_EQ (livePassLine (500.0f, 120.0f, false),
               juce::String ("LIVE PASS 500.0 ms (1/4) / 120.0 BPM MANUAL"));
    // At 97 BPM a half note is 1237.11 ms, so the length rounded to 1237.1 must still be named 1/2
    // without the approximation sign.
    EXPECT_EQ (livePassLine (1237.1f, 97.0f, true),
               juce::String ("LIVE PASS 1237.1 ms (1/2) / 97.0 BPM HOST"));
}

// The grid name is put in upper case to suit the line. The second argument is false by default,
// for a pending capture; true announces a pending release.
TEST (StatusDisplay, ArmedLineNamesTheGrid)
{
    EXPECT_EQ (armedLine ("1 bar"), juce::String ("ARMED / CAPTURES ON THE NEXT 1 BAR LINE"));
    EXPECT_EQ (armedLine ("1/16"), juce::String ("ARMED / CAPTURES ON THE NEXT 1/16 LINE"));
    EXPECT_EQ (armedLine ("1/4", true), juce::String ("ARMED / RELEASES ON THE NEXT 1/4 LINE"));
}

// The length is compared with the whole note, 240000 / BPM ms. Near a power-of-two note that name
// is used alone, otherwise the ratio is rounded and marked as approximate. At 120 BPM, 128.7 ms is
// 2.96 % over 1/16 and passes as exact, while 129 ms is 3.2 % over and is marked, although 2000 /
// 129 = 15.5 still rounds to 16.
TEST (StatusDisplay, NoteValueNamesPowerOfTwoNotesAndApproximatesBetween)
{
    const juce::String approx (juce::CharPointer_UTF8 ("\xe2\x89\x88 "));
    struct Case
    {
        double loopMs;
        double bpm;
        juce::String shown;
    };
    // A whole note is one 4/4 bar: 2000 ms at 120 BPM, 2400 ms at 100 BPM.
    const Case cases[] = {
        {2000.0, 120.0, "1 bar"},
        {4000.0, 120.0, "2 bars"},
        {1000.0, 120.0, "1/2"},
        {500.0, 120.0, "1/4"},
        {250.0, 120.0, "1/8"},
        {125.0, 120.0, "1/16"},
        {31.25, 120.0, "1/64"},
        {600.0, 100.0, "1/4"},
        {2000.0 / 12.0, 120.0, approx + "1/12"},
        {150.9, 120.0, approx + "1/13"},
        {3000.0, 120.0, approx + "1.5 bars"},
        // Within 3 % of a note, a frame's rounding or a tempo's fraction does not hide it.
        {128.7, 120.0, "1/16"},
        {121.4, 120.0, "1/16"},
        {129.0, 120.0, approx + "1/16"},
        {120.0, 120.0, approx + "1/17"},
        // A tempo out of range reads as the slowest tempo.
        {8000.0, 0.0, "1 bar"},
        {8000.0, std::numeric_limits<double>::quiet_NaN(), "1 bar"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.loopMs << " ms at " << c.bpm << " BPM");
        EXPECT_EQ (noteValueText (c.loopMs, c.bpm), c.shown);
    }
    // No loop has no note value, so the text is empty.
    EXPECT_EQ (noteValueText (0.0, 120.0), juce::String());
}

// Progress is a fraction and the knob value a percentage, so 0.375 shows as 37.5. While a
// contraction runs it replaces the parameter's value: 20 gives way to 100.
TEST (StatusDisplay, TightenKnobShowsContractionProgressWhileItRuns)
{
    EXPECT_DOUBLE_EQ (tightenKnobValue (0.0, 0.0f), 0.0);
    EXPECT_DOUBLE_EQ (tightenKnobValue (0.0, 0.375f), 37.5);
    EXPECT_DOUBLE_EQ (tightenKnobValue (20.0, 1.0f), 100.0);
    // No contraction: the parameter's value, whatever it is.
    EXPECT_DOUBLE_EQ (tightenKnobValue (42.0, -1.0f), 42.0);
    // NaN needs its own case: it is not less than zero, so a check for negative progress alone
    // would let it through to the knob.
    EXPECT_DOUBLE_EQ (tightenKnobValue (42.0, std::numeric_limits<float>::quiet_NaN()), 42.0);
}

TEST (StatusDisplay, CaptionFollowsManualMode)
{
    EXPECT_EQ (tightenCaption (true), juce::String ("TIGHTEN / LOOP SPEED"));
    EXPECT_EQ (tightenCaption (false), juce::String ("TIGHTEN / AUTO SWEEP"));
}

// The knob cannot be dragged in automatic mode: the hint says what it shows.
TEST (StatusDisplay, TightenHintFollowsTheModeAndTheSweep)
{
    struct Case
    {
        bool manual;
        // From 0 to 1 while a contraction runs; negative or NaN when there is none. 0.0 counts as
        // running, so the hint shows 0% and not the length of the sweep.
        float progress;
        double sweepBeats;
        const char* hint;
    };
    // Manual mode comes first and ignores both numbers. Beats are shown without trailing zeros,
    // and only exactly 1 takes the singular, so 0.25 still reads BEATS.
    const Case cases[] = {
        {true, -1.0f, 8.0, "DRAG TO SHORTEN / REOPEN"},
        {true, 0.43f, 8.0, "DRAG TO SHORTEN / REOPEN"},
        // The knob's own figure, rounded as the knob rounds it.
        {false, 0.43f, 8.0, "AUTO SWEEP 43%"},
        {false, 0.375f, 8.0, "AUTO SWEEP 38%"},
        {false, 0.0f, 8.0, "AUTO SWEEP 0%"},
        {false, 1.0f, 0.25, "AUTO SWEEP 100%"},
        // No loop contracting: how long the sweep will take.
        {false, -1.0f, 8.0, "AUTO SWEEP OVER 8 BEATS ONCE CAPTURED"},
        {false, -1.0f, 0.25, "AUTO SWEEP OVER 0.25 BEATS ONCE CAPTURED"},
        {false, -1.0f, 2.5, "AUTO SWEEP OVER 2.5 BEATS ONCE CAPTURED"},
        {false, -1.0f, 1.0, "AUTO SWEEP OVER 1 BEAT ONCE CAPTURED"},
        {false, -1.0f, 10.0, "AUTO SWEEP OVER 10 BEATS ONCE CAPTURED"},
        {false, std::numeric_limits<float>::quiet_NaN(), 32.0, "AUTO SWEEP OVER 32 BEATS ONCE CAPTURED"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.manual << " " << c.progress << " " << c.sweepBeats);
        EXPECT_EQ (tightenHint (c.manual, c.progress, c.sweepBeats), juce::String (c.hint));
    }
}

// The engine's count starts at 0 and the display at 1. Adding 1 to the largest int32 must not
// overflow, so the sum needs a wider type, and negative counts are shown as the first repeat.
TEST (StatusDisplay, RepeatCountNumbersTheRepeatPlaying)
{
    // The literals are split after the escape because a hex escape takes in every hex digit that
    // follows; joined, the digits of the count would become part of it.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "\xc3\x97"
            "1"},
        {11, "\xc3\x97"
             "12"},
        {std::numeric_limits<std::int32_t>::max(), "\xc3\x97"
                                                   "2147483648"},
        {-3, "\xc3\x97"
             "1"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ (repeatCountText (count), juce::String::fromUTF8 (text)) << count;
}

TEST (Envelope, FullDecayIsAFlatLineAtTheTop)
{
    const auto curve = envelopeCurve (100.0);
    // Fixes the number of points, one per unit of x from 548 to 714 with both ends included; the
    // readout test relies on the 166 steps between them.
    ASSERT_EQ (curve.size(), 167u);
    for (size_t i = 0; i < curve.size(); ++i)
    {
        EXPECT_FLOAT_EQ (curve[i].x, 548.0f + (float) i);
        EXPECT_FLOAT_EQ (curve[i].y, 280.0f);
    }
    EXPECT_FLOAT_EQ (curve.back().x, 714.0f);
}

TEST (Envelope, NoDecayDropsToTheBottomAtOnce)
{
    const auto curve = envelopeCurve (0.0);
    EXPECT_FLOAT_EQ (curve[0].y, 280.0f);
    // Point 1 is skipped because the level is still falling there: the tail at decay 0 ends about
    // 2.9 steps in (8.6 / 500 * 166). From point 2 on the curve must be within half a unit of the
    // bottom.
    for (size_t i = 2; i < curve.size(); ++i)
        EXPECT_NEAR (curve[i].y, 336.0f, 0.5f) << i;
}

TEST (Envelope, FallsExponentiallyBetweenTopAndBottom)
{
    // At decay 50 the level falls by the same ratio at every step.
    const auto curve = envelopeCurve (50.0);
    const auto level = [&] (size_t i) { return (336.0 - curve[i].y) / 56.0; };
    // The reference ratio comes from the first pair after the start, and each later pair is
    // compared with it. Decay 50 suits this because its level stays above 1/1000 up to the end, so
    // no division meets a value near zero.
    const auto ratio = level (2) / level (1);
    EXPECT_LT (ratio, 1.0);
    for (size_t i = 2; i + 1 < curve.size(); ++i)
        EXPECT_NEAR (level (i + 1) / level (i), ratio, 1e-4) << i;
    // Values out of range are held at the ends.
    EXPECT_EQ (envelopeCurve (150.0)[80].y, envelopeCurve (100.0)[80].y);
    EXPECT_EQ (envelopeCurve (-20.0)[80].y, envelopeCurve (0.0)[80].y);
}

// This rule differs from valueToText, which sends halves to the even neighbour: 31.25 is an exact
// half in binary and gives 31.3, where half-to-even would give 31.2. The sign stays on negative
// results that do not round to zero.
TEST (FixedText, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ (fixedText (31.25, 1), juce::String ("31.3"));
    EXPECT_EQ (fixedText (-31.25, 1), juce::String ("-31.3"));
    EXPECT_EQ (fixedText (-0.3, 1), juce::String ("-0.3"));
    EXPECT_EQ (fixedText (0.005, 2), juce::String ("0.01"));
    EXPECT_EQ (fixedText (7.0, 0), juce::String ("7"));
    EXPECT_EQ (fixedText (1.05, 2), juce::String ("1.05"));
}

} // namespace
