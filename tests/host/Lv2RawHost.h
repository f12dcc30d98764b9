#pragma once

// A minimal LV2 host on lilv alone, for the tests of the built bundle: it
// instantiates the plug-in with every port connected, runs it with patch:Set
// messages on its control input, and reads what the plug-in reports on its
// control output.

#include "lv2/Lv2ControlPorts.h"
#include "params/ParameterTable.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vorl::lv2test
{
inline constexpr const char* pluginUri = VORL_LV2_URI;
inline constexpr uint32_t blockSize = 256;
inline constexpr size_t sequenceBytes = 1 << 16;

// URIDs for the plug-in and the test.
class UridMap
{
  public:
    LV2_URID map (const char* uri)
    {
        auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        if (added)
            uris.push_back (uri);
        return it->second;
    }
    const std::string& unmap (LV2_URID id) const { return uris.at (id - 1); }

    LV2_URID_Map feature{this, [] (LV2_URID_Map_Handle h, const char* uri)
                         { return static_cast<UridMap*> (h)->map (uri); }};

  private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// An aligned buffer holding one atom sequence.
struct Sequence
{
    std::vector<uint64_t> words = std::vector<uint64_t> (sequenceBytes / 8);
    LV2_Atom_Sequence* get() { return reinterpret_cast<LV2_Atom_Sequence*> (words.data()); }
};

class RawHost
{
  public:
    RawHost() : world (lilv_world_new(), lilv_world_free)
    {
        auto* bundle = lilv_new_file_uri (world.get(), nullptr, VORL_LV2_BUNDLE "/");
        lilv_world_load_bundle (world.get(), bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world.get(), pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri);
        lilv_node_free (uri);
    }

    ~RawHost()
    {
        for (auto* instance : instances)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // A running instance with every port connected, activated.
    LilvInstance* instantiate()
    {
        if (plugin == nullptr)
            return nullptr;
        auto* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
        if (instance == nullptr)
            return nullptr;
        for (uint32_t i = 0; i < 4; ++i)
            lilv_instance_connect_port (instance, i, audio[i].data());
        lilv_instance_connect_port (instance, 4, controlIn.get());
        lilv_instance_connect_port (instance, 5, controlOut.get());
        lilv_instance_connect_port (instance, 6, &latency);
        lilv_instance_connect_port (instance, 7, &freeWheeling);
        lilv_instance_connect_port (instance, 8, &enabled);
        lilv_instance_connect_port (instance, 9, nullptr); // the MIDI port is optional
        auto& values = ports[instance];
        for (uint32_t i = 0; i < vorl::lv2::parameterPortCount; ++i)
        {
            values[i] = vorl::params::table[i].defaultValue;
            lilv_instance_connect_port (instance, vorl::lv2::firstParameterPort + i, &values[i]);
        }
        lilv_instance_activate (instance);
        instances.push_back (instance);
        return instance;
    }

    // Runs `blocks` blocks of noise; returns the largest difference between
    // the output and the input of the last one.
    float runNoise (LilvInstance* instance, int blocks)
    {
        float largest = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            for (auto& sample : audio[0])
                sample = noise (random);
            audio[1] = audio[0];
            run (instance);
            largest = 0.0f;
            for (size_t i = 0; i < blockSize; ++i)
                largest = std::max (largest, std::abs (audio[2][i] - audio[0][i]));
        }
        return largest;
    }

    // Seven seconds of a drum-like loop at -6 dBFS peak (a burst every beat
    // at 120 BPM over a bass tone), captured after one second by the capture
    // port and released five seconds later: long enough for a capture that
    // waits for the next bar and then plays a bar through live. Returns the
    // output's largest magnitude (NaN when a sample is not finite) and the
    // largest difference between output and input while the loop plays.
    std::pair<float, float> playDrums (LilvInstance* instance)
    {
        float looped = 0.0f;
        constexpr double twoPi = 6.283185307179586;
        const auto beat = (std::int64_t) 24000;
        float peak = 0.0f;
        for (std::int64_t start = 0; start < 7 * 48000; start += blockSize)
        {
            setPort (instance, "capture", start >= 48000 && start < 6 * 48000 ? 1.0f : 0.0f);
            for (size_t i = 0; i < blockSize; ++i)
            {
                const auto n = start + (std::int64_t) i;
                const double t = (double) (n % beat) / 48000.0;
                audio[0][i] = (float) (0.3 * std::sin (twoPi * 55.0 * t) * std::exp (-10.0 * t) +
                                       0.15 * noise (random) * std::exp (-40.0 * t) +
                                       0.05 * std::sin (twoPi * 82.4 * (double) n / 48000.0));
            }
            audio[1] = audio[0];
            run (instance);
            for (size_t i = 0; i < blockSize; ++i)
                for (const int ch : {2, 3})
                {
                    if (!std::isfinite (audio[(size_t) ch][i]))
                        return {std::numeric_limits<float>::quiet_NaN(), looped};
                    peak = std::max (peak, std::abs (audio[(size_t) ch][i]));
                    if (start >= 48000 + 4800 && start < 6 * 48000)
                        looped =
                            std::max (looped, std::abs (audio[(size_t) ch][i] - audio[(size_t) ch - 2][i]));
                }
        }
        return {peak, looped};
    }

    // Writes a parameter's control port, as a host does before a run.
    void setPort (LilvInstance* instance, const std::string& id, float value)
    {
        ports[instance][vorl::params::indexOf (id)] = value;
    }

    float port (LilvInstance* instance, const std::string& id)
    {
        return ports[instance][vorl::params::indexOf (id)];
    }

    // The values `instance` holds, as its saved state carries them into a
    // fresh instance (the plug-in does not report a value the host set).
    std::map<std::string, float> heldValues (LilvInstance* instance)
    {
        auto* reader = instantiate();
        auto* state = save (instance);
        if (reader == nullptr || state == nullptr)
            return {};
        run (reader);
        restore (state, reader);
        lilv_state_free (state);
        return run (reader);
    }

    // One block with `messages` on the control input; returns the values the
    // plug-in reported, by parameter identifier.
    std::map<std::string, float> run (LilvInstance* instance,
                                      const std::map<std::string, float>& messages = {})
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlIn.get()), sequenceBytes);
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        for (const auto& [id, value] : messages)
        {
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map ((std::string (pluginUri) + ":" + id).c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &objectFrame);
        }
        lv2_atom_forge_pop (&forge, &sequenceFrame);

        controlOut.get()->atom.type = urids.map (LV2_ATOM__Chunk);
        controlOut.get()->atom.size = sequenceBytes - sizeof (LV2_Atom);
        lilv_instance_run (instance, blockSize);

        std::map<std::string, float> reported;
        const auto prefix = std::string (pluginUri) + ":";
        LV2_ATOM_SEQUENCE_FOREACH (controlOut.get(), event)
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != urids.map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property,
                                 urids.map (LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || value->type != urids.map (LV2_ATOM__Float))
                continue;
            const auto uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            if (uri.rfind (prefix, 0) == 0)
                reported[uri.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
        return reported;
    }

    LilvState* save (LilvInstance* instance)
    {
        return lilv_state_new_from_instance (plugin, instance, &urids.feature, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, 0, features);
    }

    void restore (LilvState* state, LilvInstance* instance)
    {
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features);
    }

    // The bundle's preset with this label, as a host loads it, or nullptr.
    LilvState* preset (const std::string& label)
    {
        auto* presetClass = lilv_new_uri (world.get(), LV2_PRESETS__Preset);
        auto* presets = lilv_plugin_get_related (plugin, presetClass);
        lilv_node_free (presetClass);
        LilvState* found = nullptr;
        LILV_FOREACH (nodes, i, presets)
        {
            const auto* uri = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world.get(), uri);
            auto* state = lilv_state_new_from_world (world.get(), &urids.feature, uri);
            if (state != nullptr && found == nullptr && label == lilv_state_get_label (state))
                found = state;
            else
                lilv_state_free (state);
        }
        lilv_nodes_free (presets);
        return found;
    }

    // Restores `state` as a host does with a preset: the plug-in's state,
    // and each port value it carries written to that port.
    void restoreWithPorts (LilvState* state, LilvInstance* instance)
    {
        struct Target
        {
            RawHost& host;
            LilvInstance* instance;
        } target{*this, instance};
        lilv_state_restore (
            state, instance,
            [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
            {
                auto& t = *static_cast<Target*> (user);
                const auto index = vorl::params::indexOf (symbol);
                if (index < vorl::params::count && size == sizeof (float) &&
                    type == t.host.urids.map (LV2_ATOM__Float))
                    t.host.ports[t.instance][index] = *static_cast<const float*> (value);
            },
            &target, 0, features);
    }

    // The plug-in as lilv describes it, for hosts of its editor.
    const LilvPlugin* description() const { return plugin; }
    LilvWorld* lilvWorld() const { return world.get(); }

    UridMap urids;

  private:
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world;
    const LilvPlugin* plugin = nullptr;
    std::vector<LilvInstance*> instances;
    std::map<LilvInstance*, std::array<float, vorl::lv2::parameterPortCount>> ports;
    std::mt19937 random{11};
    std::uniform_real_distribution<float> noise{-0.5f, 0.5f};

    int32_t maxBlock = (int32_t) blockSize;
    LV2_Options_Option options[2] = {{LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength),
                                      sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock},
                                     {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[4] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};

    LV2_Atom_Forge forge = [this]
    {
        LV2_Atom_Forge f;
        lv2_atom_forge_init (&f, &urids.feature);
        return f;
    }();
    std::vector<float> audio[4] = {std::vector<float> (blockSize), std::vector<float> (blockSize),
                                   std::vector<float> (blockSize), std::vector<float> (blockSize)};
    Sequence controlIn, controlOut;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};

} // namespace vorl::lv2test
