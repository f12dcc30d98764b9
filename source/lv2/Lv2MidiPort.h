#pragma once

#include <lv2/atom/atom.h>

#include <cstddef>
#include <cstdint>

// JUCE's LV2 wrapper reads MIDI, patch messages and the host's transport from
// one atom port. Ardour writes the transport only into a MIDI-capable port
// that a MIDI source feeds, so on an audio track such a plug-in never hears
// the tempo or the song position. The bundle therefore declares MIDI on a
// port of its own after the wrapper's ports, and the descriptor in front of
// the wrapper's (Lv2Descriptor.cpp) merges that port's events into the
// control sequence before each run.
namespace vorl::lv2
{

// The wrapper's layout for a stereo plug-in: audio 0..3, then the control
// sequence in and out, latency, free-wheeling and enabled. The build step
// that rewrites dsp.ttl checks these against the generated file.
inline constexpr uint32_t controlPortIndex = 4;
inline constexpr uint32_t wrapperPortCount = 9;
inline constexpr uint32_t midiPortIndex = wrapperPortCount;

// Bytes of the sequence the wrapper reads in a run where MIDI arrived: the
// host's control events plus the notes, 8-byte aligned.
inline constexpr size_t mergedSequenceBytes = 65536;

// Writes to `out` (a buffer of `capacity` bytes, 8-byte aligned) a sequence
// with `first`'s header and the events of both in time order, `first`'s
// before `second`'s at the same frame. Events that do not fit are left out;
// returns how many were.
uint32_t mergeSequences (const LV2_Atom_Sequence& first, const LV2_Atom_Sequence& second,
                         LV2_Atom_Sequence& out, size_t capacity) noexcept;

// True when `sequence` holds at least one event.
bool hasEvents (const LV2_Atom_Sequence& sequence) noexcept;

} // namespace vorl::lv2
