#include "lv2/Lv2ControlPorts.h"

#include <lv2/patch/patch.h>

#include <cmath>
#include <cstdio>

namespace vorl::lv2
{
namespace
{
// A patch:Set event as the forge writes it: the frame time, the object's
// header, two properties of a 4-byte value each padded to 8.
constexpr uint32_t patchSetEventBytes =
    sizeof (int64_t) + sizeof (LV2_Atom_Object) + 2 * (sizeof (LV2_Atom_Property_Body) + 8);
} // namespace

ParameterPorts::ParameterPorts (const LV2_URID_Map& map, const char* pluginUri) noexcept
{
    // Mapping happens at instantiation, off the audio thread.
    auto* m = const_cast<LV2_URID_Map*> (&map);
    lv2_atom_forge_init (&forge, m);
    patchSet = map.map (map.handle, LV2_PATCH__Set);
    patchProperty = map.map (map.handle, LV2_PATCH__property);
    patchValue = map.map (map.handle, LV2_PATCH__value);
    for (uint32_t i = 0; i < parameterPortCount; ++i)
    {
        // The wrapper's property for the parameter: "<plug-in URI>:<id>".
        char uri[512];
        std::snprintf (uri, sizeof (uri), "%s:%s", pluginUri, vorl::params::table[i].id);
        properties[i] = map.map (map.handle, uri);
        applied[i] = vorl::params::table[i].defaultValue;
    }
}

void ParameterPorts::connect (uint32_t port, const float* data) noexcept
{
    if (isParameterPort (port))
        ports[port - firstParameterPort] = data;
}

uint32_t ParameterPorts::writeChanges (LV2_Atom_Sequence& out, size_t capacity) noexcept
{
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (&out), capacity);
    LV2_Atom_Forge_Frame sequence;
    if (lv2_atom_forge_sequence_head (&forge, &sequence, 0) == 0)
        return 0;

    uint32_t written = 0;
    for (uint32_t i = 0; i < parameterPortCount; ++i)
    {
        if (ports[i] == nullptr)
            continue;
        const auto value = *ports[i];
        if (value == applied[i] || !std::isfinite (value))
            continue;

        // Checked whole: an event cut short would leave a broken sequence.
        if (forge.offset + patchSetEventBytes > forge.size)
            break; // the rest stays pending for the next run
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, properties[i]);
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
        applied[i] = value;
        ++written;
    }
    lv2_atom_forge_pop (&forge, &sequence);
    return written;
}

} // namespace vorl::lv2
