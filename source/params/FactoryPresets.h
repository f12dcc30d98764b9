#pragma once

#include "params/ParameterTable.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string_view>

// The factory presets: a name and the values that differ from the defaults.
// A preset sets every parameter it may (a missing one goes to its default)
// and leaves alone what belongs to the performance or the session: the
// capture switch and the tempo settings. Hosts see the bank as programs
// (VST3) and presets (LV2), in this order.
namespace vorl::params
{

struct PresetValue
{
    Index parameter = capture; // capture is never set: an unused slot
    float value = 0.0f;
};

struct Preset
{
    const char* name;
    std::array<PresetValue, 16> values;
};

// What a preset never touches: a capture is played, the tempo is the session's.
constexpr bool presetSets (std::size_t parameter)
{
    return parameter != capture && parameter != host && parameter != tempo;
}

// clang-format off
inline constexpr Preset factoryPresets[] = {
    {"Default", {}},
    // A fixed roll: the loop keeps its length until released.
    {"Eighth Roll", {{{start, 3}, {end, 3}, {decay, 85}}}},
    {"Snare Build", {{{start, 2}, {end, 5}, {manualMode, 0}, {sweep, 4}, {decay, 90}, {filterMode, 1},
                      {cutoff, 180}}}},
    {"Tighten by Hand", {{{start, 2}, {end, 7}, {decay, 75}, {resonance, 0.2f}}}},
    {"Long Wash", {{{start, 0}, {end, 4}, {manualMode, 0}, {sweep, 32}, {decay, 70}, {cutoff, 5200},
                    {chorus, 0.35f}, {delay, 0.3f}, {room, 0.55f}, {roomTime, 5.0f}, {roomTone, 0.35f},
                    {tails, 1}, {mix, 0.85f}}}},
    {"Contracting Haze", {{{start, 1}, {end, 6}, {manualMode, 0}, {sweep, 16}, {decay, 60}, {phaser, 0.35f},
                           {room, 0.45f}, {roomTime, 3.5f}, {cutoff, 7000}, {output, -2}}}},
    {"Crushed Stutter", {{{start, 4}, {end, 6}, {manualMode, 0}, {sweep, 2}, {crush, 0.7f}, {drive, 0.3f},
                          {decay, 55}, {output, -4}}}},
    {"Bit Glitch", {{{start, 5}, {end, 7}, {manualMode, 0}, {sweep, 1}, {crush, 0.85f}, {decay, 50},
                     {cutoff, 9000}, {output, -3}}}},
    {"Filtered Build", {{{start, 2}, {end, 5}, {manualMode, 0}, {sweep, 8}, {filterMode, 1}, {cutoff, 500},
                         {resonance, 0.5f}, {delay, 0.2f}}}},
    {"Dub Echo", {{{start, 2}, {end, 2}, {decay, 80}, {filterMode, 0}, {cutoff, 1100}, {resonance, 0.35f},
                   {delay, 0.55f}, {room, 0.3f}, {roomTime, 2.5f}, {tails, 1}, {mix, 0.9f}}}},
    {"Next Beat Roll", {{{captureMode, 1}, {quantize, 3}, {start, 2}, {end, 4}, {manualMode, 0},
                         {sweep, 4}, {decay, 90}}}},
    {"Next Bar Loop", {{{captureMode, 1}, {quantize, 4}, {start, 0}, {end, 2}, {manualMode, 0},
                        {sweep, 16}, {room, 0.2f}, {tails, 1}}}},
    {"Grid Stutter", {{{captureMode, 1}, {quantize, 1}, {start, 4}, {end, 6}, {manualMode, 0}, {sweep, 2},
                       {crush, 0.35f}, {decay, 65}, {output, -2}}}},
    {"Echo Tails", {{{start, 3}, {end, 5}, {manualMode, 0}, {sweep, 8}, {decay, 50}, {delay, 0.7f},
                     {room, 0.4f}, {roomTime, 4.0f}, {tails, 1}, {mix, 0.8f}}}},
    {"Clean Drive Roll", {{{driveMode, 1}, {drive, 0.45f}, {start, 3}, {end, 5}, {manualMode, 0},
                           {sweep, 4}, {chorus, 0.2f}, {decay, 85}, {output, -5}}}},
    {"Phaser Swirl", {{{start, 1}, {end, 3}, {manualMode, 0}, {sweep, 8}, {phaser, 0.8f}, {chorus, 0.4f},
                       {decay, 80}, {roomTone, 0.7f}, {room, 0.25f}}}},
};
// clang-format on

inline constexpr std::size_t presetCount = std::size (factoryPresets);

// The preset's value of `parameter`: the one it names, else the default.
constexpr float presetValue (const Preset& preset, std::size_t parameter)
{
    for (const auto& v : preset.values)
        if (v.parameter != capture && (std::size_t) v.parameter == parameter)
            return v.value;
    return table[parameter].defaultValue;
}

// The position of the preset named `name`, or presetCount.
constexpr std::size_t presetIndexOf (std::string_view name)
{
    for (std::size_t i = 0; i < presetCount; ++i)
        if (std::string_view (factoryPresets[i].name) == name)
            return i;
    return presetCount;
}

// True when raw values (in table order) are the preset's, to within half a
// step of each parameter: moving any control the preset sets leaves it.
template <typename Values> bool matchesPreset (const Preset& preset, const Values& raw)
{
    for (std::size_t i = 0; i < count; ++i)
        if (presetSets (i) &&
            !(std::abs (raw[i] - presetValue (preset, i)) <= table[i].range.interval * 0.5f))
            return false;
    return true;
}

namespace checks
{
constexpr bool isWhole (float v)
{
    return v == (float) (long) v;
}

constexpr bool presetsAreWellFormed()
{
    for (std::size_t p = 0; p < presetCount; ++p)
    {
        const auto& preset = factoryPresets[p];
        if (std::string_view (preset.name).empty() || presetIndexOf (preset.name) != p)
            return false; // names are unique
        for (std::size_t a = 0; a < preset.values.size(); ++a)
        {
            const auto& v = preset.values[a];
            if (v.parameter == capture)
                continue;
            if (!presetSets (v.parameter))
                return false;
            const auto& row = table[v.parameter];
            if (v.value < row.range.min || v.value > row.range.max)
                return false;
            if (row.kind != Kind::real && !isWhole (v.value))
                return false;
            for (std::size_t b = a + 1; b < preset.values.size(); ++b)
                if (preset.values[b].parameter == v.parameter)
                    return false; // each parameter once
        }
    }
    return true;
}
} // namespace checks

static_assert (checks::presetsAreWellFormed());

} // namespace vorl::params
