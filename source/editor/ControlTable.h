#pragma once

#include "params/ParameterTable.h"

#include <iterator>

// The editor's controls, one row each, in the order they are added (bottom
// of the stack first). Places are in base coordinates, 760 x 700; the editor
// scales them as a whole. Every control is bound to its parameter and named
// by its identifier (its component ID).
namespace vorl::editor
{

enum class Style
{
    textButton,
    toggle,
    menu,
    bigKnob, // rotary, its value drawn inside, no value box
    knob,    // rotary with a value box below
    slider   // horizontal with a value box below
};

struct Box
{
    int x = 0, y = 0, width = 0, height = 0;
};

struct ControlRow
{
    params::Index parameter;
    Style style;
    Box place;
    // A button's own text, else the text of the label above the control ("": none).
    const char* caption = "";
    Box captionPlace{};
    int valueBoxHeight = 0;  // knobs and sliders with a value box
    int dragSensitivity = 0; // 0: the framework's
    const char* tooltip = "";
};

// clang-format off
inline constexpr ControlRow controlTable[] = {
    {params::capture, Style::textButton, {270, 333, 220, 38}, "CAPTURE", {}, 0, 0,
     "Capture recent incoming audio. Click again to release. Automate Capture loop in your DAW."},
    {params::tighten, Style::bigKnob, {230, 105, 300, 226}, "", {}, 0, 130,
     "Capture audio, then turn clockwise to shorten the loop; counterclockwise reopens it. Double-click to reset."},
    {params::decay, Style::bigKnob, {42, 216, 146, 110}, "", {}, 0, 160,
     "Each repeat: turn left for a shorter sound, right for a longer tail. The ms readout estimates when the "
     "envelope reaches -60 dB; FULL REPEAT means it extends to the loop end. The Room TIME controls reverb "
     "separately. Double-click for full tail."},
    {params::filterMode, Style::menu, {36, 535, 124, 29}},
    {params::resonance, Style::knob, {271, 531, 93, 70}, "", {}, 23, 0,
     "Emphasize the cutoff. High resonance can increase level; lower Output if needed."},
    {params::roomTime, Style::knob, {505, 531, 96, 70}, "", {}, 23, 0,
     "Room tail time, 0.3 to 6 seconds; separate from each repeat's Tail control."},
    {params::roomTone, Style::knob, {612, 531, 96, 70}, "", {}, 23, 0,
     "Dark to airy Room tail. Does not change the dry loop filter."},
    {params::manualMode, Style::toggle, {558, 217, 150, 27}, "MANUAL"},
    {params::host, Style::toggle, {587, 674, 145, 22}, "HOST SYNC"},
    {params::start, Style::menu, {36, 151, 146, 35}, "INITIAL LOOP", {36, 122, 146, 22}},
    {params::end, Style::menu, {578, 151, 146, 35}, "MINIMUM LOOP", {578, 122, 146, 22}},
    {params::sweep, Style::slider, {25, 423, 130, 61}, "CONTRACT / BEATS", {25, 402, 130, 20}, 22},
    {params::mix, Style::slider, {170, 423, 130, 61}, "DRY / WET", {170, 402, 130, 20}, 22},
    {params::crush, Style::slider, {315, 423, 130, 61}, "BIT CRUSH", {315, 402, 130, 20}, 22},
    {params::output, Style::slider, {460, 423, 130, 61}, "OUTPUT / dB", {460, 402, 130, 20}, 22},
    {params::tempo, Style::slider, {605, 423, 130, 61}, "MANUAL BPM", {605, 402, 130, 20}, 22},
    {params::cutoff, Style::knob, {170, 531, 93, 70}, "CUTOFF", {170, 513, 93, 18}, 22},
    {params::drive, Style::slider, {32, 636, 120, 39}, "DRIVE", {32, 616, 120, 18}, 22},
    {params::chorus, Style::slider, {262, 636, 126, 39}, "CHORUS", {262, 616, 126, 18}, 22},
    {params::phaser, Style::slider, {400, 636, 126, 39}, "PHASER", {400, 616, 126, 18}, 22},
    {params::delay, Style::slider, {538, 636, 120, 39}, "DELAY", {538, 616, 120, 18}, 22},
    {params::room, Style::knob, {398, 531, 96, 70}, "MIX", {398, 513, 96, 18}, 22},
    {params::tails, Style::toggle, {666, 640, 68, 26}, "TAILS", {}, 0, 0,
     "On: RELEASE lets the delay's echoes and the room ring out instead of cutting them."},
    {params::captureMode, Style::menu, {222, 46, 96, 28}, "CAPTURE", {222, 26, 96, 18}, 0, 0,
     "Last loops what was just played; Next loops what comes after the press."},
    {params::quantize, Style::menu, {328, 46, 96, 28}, "QUANTIZE", {328, 26, 96, 18}, 0, 0,
     "Capture and release wait for the next line of this grid."},
    {params::driveMode, Style::menu, {158, 640, 94, 26}, "", {}, 0, 0,
     "Classic: the raw saturation. Clean: level-matched and free of aliasing."},
};
// clang-format on

constexpr bool hasLabel (const ControlRow& row)
{
    return row.style != Style::textButton && row.style != Style::toggle && row.caption[0] != '\0';
}

} // namespace vorl::editor
