#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace vorl::params
{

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

// Parameter identifiers in host order. Hosts and saved states store them.
inline constexpr std::array<const char*, count> ids{
    "capture", "start",  "end",        "sweep",     "mix",      "crush",   "output", "host",
    "tempo",   "cutoff", "drive",      "chorus",    "phaser",   "delay",   "room",   "manualMode",
    "tighten", "decay",  "filterMode", "resonance", "roomTime", "roomTone"};

// The names hosts show for them, in the same order.
inline constexpr std::array<const char*, count> names{"Capture loop",
                                                      "Initial loop",
                                                      "Minimum loop",
                                                      "Contract over beats",
                                                      "Wet mix",
                                                      "Bit crush",
                                                      "Output dB",
                                                      "Follow host tempo",
                                                      "Manual BPM",
                                                      "Filter cutoff Hz",
                                                      "Drive",
                                                      "Chorus",
                                                      "Phaser",
                                                      "Ping pong delay",
                                                      "Room reverb",
                                                      "Manual loop control",
                                                      "Loop tighten %",
                                                      "Repeat decay %",
                                                      "Filter mode",
                                                      "Filter resonance",
                                                      "Room time seconds",
                                                      "Room brightness"};

// One parameter's identifier and name, for code that binds or mentions it.
constexpr const char* id (Index i)
{
    return ids[(size_t) i];
}

constexpr const char* name (Index i)
{
    return names[(size_t) i];
}

// The loop lengths of `start` and `end`: index i is 4 / 2^i beats.
juce::StringArray loopLengthChoices();
juce::StringArray filterModeChoices();

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

} // namespace vorl::params
