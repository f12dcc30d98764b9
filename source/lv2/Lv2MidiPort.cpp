/*
 * Merges two time-ordered atom sequences into a caller's buffer in one pass, without allocating.
 * Both inputs must already be sorted by frame, as only their front events are compared.
 */
#include "lv2/Lv2MidiPort.h"

#include <lv2/atom/util.h>

#include <cstring>

namespace vorl::lv2
{
namespace
{
uint32_t eventBytes (const LV2_Atom_Event& event) noexcept
{
    // Events start on 8-byte boundaries: a 3-byte note takes 16 + 3 = 19 bytes, padded to 24.
    return lv2_atom_pad_size ((uint32_t) sizeof (LV2_Atom_Event) + event.body.size);
}
} // namespace

bool hasEvents (const LV2_Atom_Sequence& sequence) noexcept
{
    return sequence.atom.size > sizeof (LV2_Atom_Sequence_Body);
}

uint32_t mergeSequences (const LV2_Atom_Sequence& first, const LV2_Atom_Sequence& second,
                         LV2_Atom_Sequence& out, size_t capacity) noexcept
{
    out.atom.type = first.atom.type;
    out.atom.size = sizeof (LV2_Atom_Sequence_Body);
    out.body = first.body;

    auto* a = lv2_atom_sequence_begin (&first.body);
    auto* b = lv2_atom_sequence_begin (&second.body);
    const auto aEnd = [&] { return lv2_atom_sequence_is_end (&first.body, first.atom.size, a); };
    const auto bEnd = [&] { return lv2_atom_sequence_is_end (&second.body, second.atom.size, b); };

    uint32_t dropped = 0;
    while (!aEnd() || !bEnd())
    {
        const bool takeA = bEnd() || (!aEnd() && a->time.frames <= b->time.frames);
        const LV2_Atom_Event* event = takeA ? a : b;
        if (takeA)
            a = lv2_atom_sequence_next (a);
        else
            b = lv2_atom_sequence_next (b);

        const auto bytes = eventBytes (*event);
        // The atom's size leaves out its own header, so that is added before comparing. The
        // event's cursor has already moved on, so skipping it cannot stall the loop, and a smaller
        // event later may still fit.
        if (sizeof (LV2_Atom) + out.atom.size + bytes > capacity)
        {
            ++dropped;
            continue;
        }
        std::memcpy (reinterpret_cast<char*> (&out.body) + out.atom.size, event,
                     sizeof (LV2_Atom_Event) + event->body.size);
        out.atom.size += bytes;
    }
    return dropped;
}

} // namespace vorl::lv2
