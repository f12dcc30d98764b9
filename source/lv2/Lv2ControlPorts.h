#pragma once

#include "lv2/Lv2MidiPort.h"
#include "params/ParameterTable.h"

// Where JUCE's modules are on the include path (the build step links the
// plug-in's code), its own copy of the LV2 headers comes first, and their
// macros trip -Wparentheses.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#endif
#include <lv2/atom/forge.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#include <lv2/urid/urid.h>

#include <array>
#include <cstddef>
#include <cstdint>

// Every parameter is an optional control input port after the MIDI port, in
// table order: hosts show, automate and save control ports. JUCE's wrapper
// knows parameters only as properties set by patch:Set messages on its control
// sequence, so the descriptor turns each port the host changed into such a
// message at the start of the run: the same path as the host's automation of
// the properties, the value in the parameter's own units. The build step in
// tools/lv2-ttl declares the ports in dsp.ttl.
namespace vorl::lv2
{

inline constexpr uint32_t firstParameterPort = midiPortIndex + 1;
inline constexpr uint32_t parameterPortCount = (uint32_t) vorl::params::count;

// Bytes of the sequence holding one run's port changes: a patch:Set for
// every port, 8-byte aligned.
inline constexpr size_t portChangeBytes = 4096;

class ParameterPorts
{
  public:
    // The ports count as at their defaults: a state the host restores before
    // the first run is not overwritten by ports it never moved, while a port
    // it moved changes its parameter whether it did so before or after.
    // `pluginUri`: the parameters' properties are "<pluginUri>:<id>".
    ParameterPorts (const LV2_URID_Map& map, const char* pluginUri) noexcept;

    static bool isParameterPort (uint32_t port) noexcept
    {
        return port >= firstParameterPort && port < firstParameterPort + parameterPortCount;
    }

    void connect (uint32_t port, const float* data) noexcept;

    // Writes to `out` (`capacity` bytes, 8-byte aligned) a sequence with a
    // patch:Set at frame 0 for every connected port whose value changed since
    // the last call; non-finite values are left out. Returns how many it wrote.
    uint32_t writeChanges (LV2_Atom_Sequence& out, size_t capacity) noexcept;

  private:
    LV2_Atom_Forge forge;
    LV2_URID patchSet, patchProperty, patchValue;
    std::array<LV2_URID, parameterPortCount> properties{};
    std::array<const float*, parameterPortCount> ports{};
    std::array<float, parameterPortCount> applied{};
};

} // namespace vorl::lv2
