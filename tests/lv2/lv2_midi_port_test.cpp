// The LV2's own MIDI port: its notes join the control port's events in one
// sequence for the wrapper, in time order, within a fixed buffer.

#include "lv2/Lv2MidiPort.h"

#include <lv2/atom/util.h>

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
using vorl::lv2::hasEvents;
using vorl::lv2::mergeSequences;

// The numbers must differ from one another, so that the expected lists can tell a control event
// from a note by its type.
constexpr uint32_t sequenceType = 7, midiType = 11, objectType = 13;

// A sequence built event by event in an aligned buffer.
class Sequence
{
  public:
    // The size is rounded down to whole 8-byte words. The new sequence is empty, yet its atom size
    // is already 8, because it counts the body's own header though not the atom's.
    explicit Sequence (size_t bytes = 4096) : words (bytes / 8, 0)
    {
        get().atom.type = sequenceType;
        get().atom.size = sizeof (LV2_Atom_Sequence_Body);
        get().body.unit = 0;
    }

    // Appends behind the last event without sorting, so callers add frames in rising order and
    // keep the total within the buffer.
    Sequence& add (int64_t frame, uint32_t type, std::vector<uint8_t> data)
    {
        // For an empty sequence this is byte 16: 8 for the atom header and 8 for the body header.
        auto* at = reinterpret_cast<char*> (words.data()) + sizeof (LV2_Atom) + get().atom.size;
        LV2_Atom_Event event{};
        event.time.frames = frame;
        event.body.type = type;
        event.body.size = (uint32_t) data.size();
        std::memcpy (at, &event, sizeof (event));
        // The event keeps its true data size, while the sequence grows by the padded one. A
        // three-byte note takes 16 + 3 = 19 bytes, padded to 24, so the next event starts on an
        // 8-byte boundary.
        std::memcpy (at + sizeof (event), data.data(), data.size());
        get().atom.size += lv2_atom_pad_size ((uint32_t) (sizeof (LV2_Atom_Event) + data.size()));
        return *this;
    }

    LV2_Atom_Sequence& get() { return *reinterpret_cast<LV2_Atom_Sequence*> (words.data()); }
    // The whole capacity, not the part in use; the merge takes it as its limit.
    size_t bytes() const { return words.size() * 8; }

    // (frame, type, first data byte) of every event
    std::vector<std::tuple<int64_t, uint32_t, uint8_t>> events()
    {
        std::vector<std::tuple<int64_t, uint32_t, uint8_t>> found;
        LV2_ATOM_SEQUENCE_FOREACH (&get(), event)
        found.emplace_back (event->time.frames, event->body.type,
                            *reinterpret_cast<const uint8_t*> (event + 1));
        return found;
    }

  private:
    // Words of 64 bits give the buffer the 8-byte alignment that atoms need.
    std::vector<uint64_t> words;
};

TEST (Lv2MidiPort, EventsOfBothPortsArriveInTimeOrderControlFirstAtTheSameFrame)
{
    Sequence control, midi, out;
    // Frame 64 occurs on both ports, which is the tie the expected list settles in favour of
    // control.
    control.add (0, objectType, {1, 2, 3, 4, 5}).add (64, objectType, {2}).add (300, objectType, {3});
    midi.add (10, midiType, {0x90, 60, 100})
        .add (64, midiType, {0x80, 60, 0})
        .add (511, midiType, {0x90, 62, 1});

    EXPECT_EQ (mergeSequences (control.get(), midi.get(), out.get(), out.bytes()), 0u);

    using E = std::tuple<int64_t, uint32_t, uint8_t>;
    const std::vector<E> expected{{0, objectType, 1},   {10, midiType, 0x90}, {64, objectType, 2},
                                  {64, midiType, 0x80}, {300, objectType, 3}, {511, midiType, 0x90}};
    EXPECT_EQ (out.events(), expected);
    EXPECT_EQ (out.get().atom.type, sequenceType);
    // Both inputs count a body header and the result has just one, so one is taken off. Each event
    // here pads to 24 bytes, which makes 80 + 80 - 8 = 152.
    EXPECT_EQ (out.get().atom.size,
               control.get().atom.size + midi.get().atom.size - sizeof (LV2_Atom_Sequence_Body));
}

TEST (Lv2MidiPort, OneSideEmptyGivesTheOtherUnchanged)
{
    // Here `only` is whichever of the two inputs has the events. The atom size covers the body
    // header and the events, so the comparison takes in the padding bytes too.
    const auto check = [] (Sequence& first, Sequence& second, Sequence& only)
    {
        Sequence out;
        EXPECT_EQ (mergeSequences (first.get(), second.get(), out.get(), out.bytes()), 0u);
        EXPECT_EQ (out.get().atom.size, only.get().atom.size);
        EXPECT_EQ (std::memcmp (&out.get().body, &only.get().body, only.get().atom.size), 0);
    };
    Sequence empty, notes;
    notes.add (5, midiType, {0x90, 60, 100}).add (6, midiType, {0x80, 60, 0});
    check (empty, notes, notes);
    check (notes, empty, notes);
    EXPECT_FALSE (hasEvents (empty.get()));
    EXPECT_TRUE (hasEvents (notes.get()));
}

TEST (Lv2MidiPort, EventsThatDoNotFitAreLeftOutAndCounted)
{
    Sequence control, midi;
    // 40 data bytes and the 16-byte event header make 56, already a multiple of 8.
    control.add (0, objectType, std::vector<uint8_t> (40, 1));
    for (int i = 0; i < 8; ++i)
        midi.add (i, midiType, {0x90, (uint8_t) i, 100});
    // Header 16 bytes, the object 56, each note 24: room for the object and three notes.
    constexpr size_t capacity = 16 + 56 + 3 * 24 + 20;
    Sequence out;
    // The 20 spare bytes would hold a fourth note's 19 unpadded bytes but not its padded 24, so
    // the merge must count padding. Of nine events, four fit and five are reported.
    EXPECT_EQ (mergeSequences (control.get(), midi.get(), out.get(), capacity), 5u);
    ASSERT_EQ (out.events().size(), 4u);
    // The notes kept are the earliest ones, at frames 0, 1 and 2.
    EXPECT_EQ (std::get<0> (out.events().back()), 2);
    // The atom size leaves out its own 8-byte header, so that is added before comparing: 8 + 136 =
    // 144, within 164.
    EXPECT_LE (sizeof (LV2_Atom) + out.get().atom.size, capacity);
}

} // namespace
