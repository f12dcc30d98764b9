#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace vorl::params
{

// Parameter identifiers in host order. Hosts and saved states store them.
inline constexpr std::array<const char*, 22> ids{
    "capture", "start",  "end",        "sweep",     "mix",      "crush",   "output", "host",
    "tempo",   "cutoff", "drive",      "chorus",    "phaser",   "delay",   "room",   "manualMode",
    "tighten", "decay",  "filterMode", "resonance", "roomTime", "roomTone"};

enum Index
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
    count
};

// The loop lengths of `start` and `end`: index i is 4 / 2^i beats.
juce::StringArray loopLengthChoices ();
juce::StringArray filterModeChoices ();

juce::AudioProcessorValueTreeState::ParameterLayout createLayout ();

} // namespace vorl::params
