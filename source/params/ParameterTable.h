#pragma once

#include "engine/LoopRules.h"
#include "engine/Settings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

// Every parameter of the plug-in, one row each, in the order hosts see them.
// Plain C++: the processor builds JUCE's layout, its settings record and the
// state migration from it; the editor, the renderer, the fuzzers and the
// benchmarks read it too. A new parameter goes at the end: hosts and saved
// states know parameters by position and identifier.
namespace vorl::params
{

enum class Kind
{
    toggle, // off / on, raw 0 or 1
    menu,   // raw value is the index of one of `choices`
    real
};

// How the editor writes a value and reads typed text back; `own` keeps the
// parameter's own text ("8.00").
enum class Text
{
    own,
    percent,
    seconds,
    decibels,
    whole,
    frequency
};

struct Range
{
    float min = 0.0f, max = 1.0f, interval = 0.01f, skew = 1.0f;
};

// What JUCE's AudioParameterFloat (id, name, min, max, default) builds:
// steps of 0.01, no skew.
constexpr Range plain (float min, float max)
{
    return {min, max, 0.01f, 1.0f};
}

struct Choices
{
    const char* const* texts = nullptr;
    std::size_t size = 0;

    constexpr const char* operator[] (std::size_t i) const { return texts[i]; }
};

template <std::size_t N> constexpr Choices choicesOf (const char* const (&texts)[N])
{
    return {texts, N};
}

// Loop lengths: index i is 4 / 2^i beats.
inline constexpr const char* loopLengthTexts[] = {"1 bar", "1/2",  "1/4",  "1/8",
                                                  "1/16",  "1/32", "1/64", "1/128"};
inline constexpr const char* filterModeTexts[] = {"Low-pass", "High-pass", "Band-pass"};
inline constexpr const char* captureModeTexts[] = {"Last", "Next"};
// Quantize grid: index i snaps to quantizeGridBeats[i]; 0 acts at once.
inline constexpr const char* quantizeTexts[] = {"Off", "1/16", "1/8", "1/4", "1 bar"};
inline constexpr double quantizeGridBeats[] = {0.0, 0.25, 0.5, 1.0, 4.0};
inline constexpr const char* driveModeTexts[] = {"Classic", "Clean"};

// Conversions from a raw value to what the engine takes. Raw values come
// from the host's parameters, but a damaged state or a fuzzer may hand over
// anything: none of these may misbehave on NaN or infinities.
constexpr bool isOn (float value)
{
    return value >= 0.5f; // NaN compares false: off
}

inline double beatsFromIndex (float value)
{
    return vorl::beatsForLoopChoice ((double) value);
}

inline float percentToUnit (float percent)
{
    return percent / 100.0f;
}

// As juce::Decibels::decibelsToGain, bit for bit: -100 dB and below is silence.
inline float gainFromDecibels (float decibels)
{
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

inline std::int32_t menuIndex (float value, std::size_t size)
{
    if (std::isnan (value))
        return 0;
    return (std::int32_t) std::clamp (value, 0.0f, (float) size - 1.0f);
}

// Writes a raw value, in the parameter's own units, into the engine's record.
using Fill = void (*) (Settings&, float);

struct Parameter
{
    const char* id;   // hosts and saved states store it
    const char* name; // what hosts show
    Kind kind;
    Range range; // toggles and menus: 0 .. last index, steps of 1
    float defaultValue;
    const char* unit; // for listings: "" where the name says it all
    Text text;
    Choices choices;
    Fill fill; // nullptr: the processor's own logic reads it
    // The value states saved before the parameter existed sounded with;
    // none for parameters of the first release.
    std::optional<float> valueForOlderStates;
    // A value a busy performance uses: the benchmarks run every stage at it.
    float busyValue;
};

namespace rows
{
constexpr Range toggleRange{0.0f, 1.0f, 1.0f, 1.0f};
constexpr Range menuRange (const Choices& choices)
{
    return {0.0f, (float) choices.size - 1.0f, 1.0f, 1.0f};
}
constexpr auto loopLengths = choicesOf (loopLengthTexts);
constexpr auto filterModes = choicesOf (filterModeTexts);
constexpr auto captureModes = choicesOf (captureModeTexts);
constexpr auto quantizeGrids = choicesOf (quantizeTexts);
constexpr auto driveModes = choicesOf (driveModeTexts);
constexpr std::optional<float> firstRelease = std::nullopt;
} // namespace rows

// clang-format off
inline constexpr Parameter table[] = {
    {"capture", "Capture loop", Kind::toggle, rows::toggleRange, 0.0f, "", Text::own, {},
     nullptr, rows::firstRelease, 0.0f},
    {"start", "Initial loop", Kind::menu, rows::menuRange (rows::loopLengths), 2.0f, "", Text::own, rows::loopLengths,
     [] (Settings& s, float v) { s.startBeats = beatsFromIndex (v); }, rows::firstRelease, 1.0f},
    {"end", "Minimum loop", Kind::menu, rows::menuRange (rows::loopLengths), 6.0f, "", Text::own, rows::loopLengths,
     [] (Settings& s, float v) { s.endBeats = beatsFromIndex (v); }, rows::firstRelease, 6.0f},
    {"sweep", "Contract over beats", Kind::real, {0.25f, 32.0f, 0.25f, 0.5f}, 8.0f, "beats", Text::own, {},
     [] (Settings& s, float v) { s.sweepBeats = (double) v; }, rows::firstRelease, 8.0f},
    {"mix", "Wet mix", Kind::real, plain (0.0f, 1.0f), 1.0f, "", Text::percent, {},
     [] (Settings& s, float v) { s.mix = v; }, rows::firstRelease, 0.8f},
    {"crush", "Bit crush", Kind::real, plain (0.0f, 1.0f), 0.0f, "", Text::percent, {},
     [] (Settings& s, float v) { s.crush = v; }, rows::firstRelease, 0.3f},
    {"output", "Output dB", Kind::real, plain (-24.0f, 6.0f), 0.0f, "dB", Text::decibels, {},
     [] (Settings& s, float v) { s.outputGain = gainFromDecibels (v); }, rows::firstRelease, 0.0f},
    {"host", "Follow host tempo", Kind::toggle, rows::toggleRange, 1.0f, "", Text::own, {},
     nullptr, rows::firstRelease, 0.0f},
    {"tempo", "Manual BPM", Kind::real, plain ((float) vorl::minTempo, (float) vorl::maxTempo), 120.0f, "BPM", Text::whole, {},
     nullptr, rows::firstRelease, 120.0f},
    {"cutoff", "Filter cutoff Hz", Kind::real, {20.0f, 20000.0f, 1.0f, 0.3f}, 20000.0f, "Hz", Text::frequency, {},
     [] (Settings& s, float v) { s.effects.cutoff = v; }, rows::firstRelease, 3000.0f},
    {"drive", "Drive", Kind::real, plain (0.0f, 1.0f), 0.0f, "", Text::percent, {},
     [] (Settings& s, float v) { s.effects.drive = v; }, rows::firstRelease, 0.5f},
    {"chorus", "Chorus", Kind::real, plain (0.0f, 1.0f), 0.0f, "", Text::percent, {},
     [] (Settings& s, float v) { s.effects.chorus = v; }, rows::firstRelease, 0.5f},
    {"phaser", "Phaser", Kind::real, plain (0.0f, 1.0f), 0.0f, "", Text::percent, {},
     [] (Settings& s, float v) { s.effects.phaser = v; }, rows::firstRelease, 0.5f},
    {"delay", "Ping pong delay", Kind::real, plain (0.0f, 1.0f), 0.0f, "", Text::percent, {},
     [] (Settings& s, float v) { s.effects.delay = v; }, rows::firstRelease, 0.5f},
    {"room", "Room reverb", Kind::real, plain (0.0f, 1.0f), 0.0f, "", Text::percent, {},
     [] (Settings& s, float v) { s.effects.room = v; }, rows::firstRelease, 0.5f},
    // Before manual mode the loop always contracted on its own.
    {"manualMode", "Manual loop control", Kind::toggle, rows::toggleRange, 1.0f, "", Text::own, {},
     [] (Settings& s, float v) { s.manualMode = isOn (v); }, 0.0f, 1.0f},
    {"tighten", "Loop tighten %", Kind::real, plain (0.0f, 100.0f), 0.0f, "%", Text::own, {},
     [] (Settings& s, float v) { s.tighten = percentToUnit (v); }, rows::firstRelease, 0.0f},
    {"decay", "Repeat decay %", Kind::real, plain (0.0f, 100.0f), 100.0f, "%", Text::own, {},
     [] (Settings& s, float v) { s.decay = percentToUnit (v); }, 100.0f, 60.0f},
    {"filterMode", "Filter mode", Kind::menu, rows::menuRange (rows::filterModes), 0.0f, "", Text::own, rows::filterModes,
     [] (Settings& s, float v) { s.effects.filterMode = menuIndex (v, rows::filterModes.size); }, 0.0f, 0.0f},
    {"resonance", "Filter resonance", Kind::real, plain (0.0f, 1.0f), 0.0f, "", Text::percent, {},
     [] (Settings& s, float v) { s.effects.resonance = v; }, 0.0f, 0.4f},
    {"roomTime", "Room time seconds", Kind::real, {0.3f, 6.0f, 0.01f, 0.5f}, 1.8f, "s", Text::seconds, {},
     [] (Settings& s, float v) { s.effects.roomTime = v; }, 1.8f, 2.5f},
    {"roomTone", "Room brightness", Kind::real, plain (0.0f, 1.0f), 0.5f, "", Text::percent, {},
     [] (Settings& s, float v) { s.effects.roomTone = v; }, 0.5f, 0.6f},
    {"tails", "Tails", Kind::toggle, rows::toggleRange, 0.0f, "", Text::own, {},
     [] (Settings& s, float v) { s.effects.tails = isOn (v); }, 0.0f, 0.0f},
    {"captureMode", "Capture", Kind::menu, rows::menuRange (rows::captureModes), 0.0f, "", Text::own, rows::captureModes,
     [] (Settings& s, float v) { s.captureMode = (CaptureMode) menuIndex (v, rows::captureModes.size); }, 0.0f, 0.0f},
    {"quantize", "Quantize", Kind::menu, rows::menuRange (rows::quantizeGrids), 0.0f, "", Text::own, rows::quantizeGrids,
     [] (Settings& s, float v) { s.quantizeBeats = quantizeGridBeats[menuIndex (v, rows::quantizeGrids.size)]; }, 0.0f, 0.0f},
    {"driveMode", "Drive", Kind::menu, rows::menuRange (rows::driveModes), 0.0f, "", Text::own, rows::driveModes,
     [] (Settings& s, float v) { s.effects.driveMode = (DriveMode) menuIndex (v, rows::driveModes.size); }, 0.0f, 0.0f},
};
// clang-format on

inline constexpr std::size_t count = std::size (table);

// Positions in `table`, for the code that reads a parameter by name.
enum Index : std::size_t
{
    capture,
    start,
    end,
    sweep,
    mix,
    crush,
    output,
    host,
    tempo,
    cutoff,
    drive,
    chorus,
    phaser,
    delay,
    room,
    manualMode,
    tighten,
    decay,
    filterMode,
    resonance,
    roomTime,
    roomTone,
    tails,
    captureMode,
    quantize,
    driveMode,
};

constexpr const char* id (Index i)
{
    return table[i].id;
}

constexpr const char* name (Index i)
{
    return table[i].name;
}

// The position of the row with identifier `identifier`, or `count`.
constexpr std::size_t indexOf (std::string_view identifier)
{
    for (std::size_t i = 0; i < count; ++i)
        if (std::string_view (table[i].id) == identifier)
            return i;
    return count;
}

namespace checks
{
constexpr bool namesMatchRows()
{
    // Each name of Index must land on the row of that identifier.
    constexpr std::pair<Index, std::string_view> named[] = {
        {capture, "capture"},
        {start, "start"},
        {end, "end"},
        {sweep, "sweep"},
        {mix, "mix"},
        {crush, "crush"},
        {output, "output"},
        {host, "host"},
        {tempo, "tempo"},
        {cutoff, "cutoff"},
        {drive, "drive"},
        {chorus, "chorus"},
        {phaser, "phaser"},
        {delay, "delay"},
        {room, "room"},
        {manualMode, "manualMode"},
        {tighten, "tighten"},
        {decay, "decay"},
        {filterMode, "filterMode"},
        {resonance, "resonance"},
        {roomTime, "roomTime"},
        {roomTone, "roomTone"},
        {tails, "tails"},
        {captureMode, "captureMode"},
        {quantize, "quantize"},
        {driveMode, "driveMode"},
    };
    for (const auto& [index, identifier] : named)
        if (indexOf (identifier) != (std::size_t) index)
            return false;
    return true;
}

constexpr bool rowsAreWellFormed()
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& row = table[i];
        if (indexOf (row.id) != i)
            return false; // identifiers are unique
        if (!(row.range.min < row.range.max) || row.defaultValue < row.range.min ||
            row.defaultValue > row.range.max)
            return false;
        if ((row.kind == Kind::menu) != (row.choices.size > 0))
            return false;
        if (row.kind == Kind::menu && row.range.max != (float) row.choices.size - 1.0f)
            return false;
    }
    return true;
}
} // namespace checks

static_assert (checks::namesMatchRows());
static_assert (checks::rowsAreWellFormed());
static_assert (std::size (quantizeGridBeats) == std::size (quantizeTexts));

// Fills every field that comes straight from a parameter; `raw` holds the
// raw values in table order. The capture gate and the tempo are the
// processor's logic, not rows.
template <typename Values> void fillSettings (Settings& settings, const Values& raw)
{
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].fill != nullptr)
            table[i].fill (settings, raw[i]);
}

} // namespace vorl::params
