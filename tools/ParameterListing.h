#pragma once

#include "params/ParameterTable.h"

#include <algorithm>
#include <cstdio>
#include <string>

// Each parameter's values and default in words, from its row: the renderer's
// --help and its manual page list them alike.
namespace vorl::render
{

// At most two decimals, trailing zeros dropped: 0.25, 1.8, 20000.
inline std::string numberText (float value)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.2f", (double) value);
    std::string s (text);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// "0.25 .. 32 beats, steps of 0.25", "off or on", "Low-pass, High-pass, Band-pass".
inline std::string valuesText (const params::Parameter& row)
{
    switch (row.kind)
    {
    case params::Kind::toggle:
        return "off or on";
    case params::Kind::menu:
    {
        std::string list;
        for (std::size_t i = 0; i < row.choices.size; ++i)
            list += (i > 0 ? ", " : "") + std::string (row.choices[i]);
        return list;
    }
    case params::Kind::real:
        break;
    }
    auto text = numberText (row.range.min) + " .. " + numberText (row.range.max);
    if (row.unit[0] != '\0')
        text += std::string (" ") + row.unit;
    // Hundredths are JUCE's own grid for a plain range; other steps are the parameter's.
    if (row.range.interval != params::plain (0.0f, 1.0f).interval)
        text += ", steps of " + numberText (row.range.interval);
    // The editor shows these as percentages; the number is the fraction.
    if (row.text == params::Text::percent)
        text += ", as a fraction: 0.5 is 50 %";
    return text;
}

inline std::string defaultText (const params::Parameter& row)
{
    switch (row.kind)
    {
    case params::Kind::toggle:
        return params::isOn (row.defaultValue) ? "on" : "off";
    case params::Kind::menu:
        return row.choices[(std::size_t) row.defaultValue];
    case params::Kind::real:
        break;
    }
    return numberText (row.defaultValue);
}

// "cutoff  Filter cutoff Hz: 20 .. 20000 Hz, steps of 1 (default 20000)".
inline std::string listingLine (const params::Parameter& row)
{
    std::string id = row.id;
    id.resize (std::max<std::size_t> (id.size(), 11), ' ');
    return id + "  " + row.name + ": " + valuesText (row) + " (default " + defaultText (row) + ")";
}

} // namespace vorl::render
