// The bundle's entry points: JUCE's LV2 wrapper behind a thin descriptor that
// adds the MIDI input port (see Lv2MidiPort.h) and a control port for every
// parameter (see Lv2ControlPorts.h). The build renames the
// wrapper's two entry points, so the ones here are what hosts find.
// Everything but those ports passes straight through; where the wrapper is
// handed an instance (state, the editor's instance access) it gets its own.
// The editor's entry points add the bridge that writes the editor's moves to
// the host's controls (see Lv2EditorBridge.h).

#include "lv2/Lv2ControlPorts.h"
#include "lv2/Lv2EditorBridge.h"
#include "lv2/Lv2MidiPort.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#undef lv2_descriptor
#undef lv2ui_descriptor

extern "C" const LV2_Descriptor* vorl_wrapped_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* vorl_wrapped_lv2ui_descriptor (uint32_t index);

namespace
{
using namespace vorl::lv2;

const LV2_Descriptor& wrapper()
{
    static const LV2_Descriptor* const descriptor = vorl_wrapped_lv2_descriptor (0);
    return *descriptor;
}

struct Instance
{
    LV2_Handle inner = nullptr;
    const LV2_Atom_Sequence* control = nullptr;
    const LV2_Atom_Sequence* midi = nullptr;
    std::optional<ParameterPorts> ports;
    // One run's port changes; those before the control events; all of them
    // and the notes. 8-byte aligned.
    std::unique_ptr<uint64_t[]> changes, withChanges, merged;
};

std::unique_ptr<uint64_t[]> sequenceBuffer (size_t bytes)
{
    return std::unique_ptr<uint64_t[]> (new (std::nothrow) uint64_t[bytes / sizeof (uint64_t)]);
}

template <typename Data> const Data* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return static_cast<const Data*> ((*f)->data);
    return nullptr;
}

Instance& self (LV2_Handle handle)
{
    return *static_cast<Instance*> (handle);
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle,
                        const LV2_Feature* const* features)
{
    auto* instance = new (std::nothrow) Instance();
    if (instance == nullptr)
        return nullptr;
    instance->changes = sequenceBuffer (portChangeBytes);
    instance->withChanges = sequenceBuffer (mergedSequenceBytes);
    instance->merged = sequenceBuffer (mergedSequenceBytes);
    const auto* map = findFeature<LV2_URID_Map> (features, LV2_URID__map);
    if (map != nullptr && instance->changes != nullptr && instance->withChanges != nullptr &&
        instance->merged != nullptr)
    {
        instance->ports.emplace (*map, wrapper().URI);
        instance->inner = wrapper().instantiate (&wrapper(), rate, bundle, features);
    }
    if (instance->inner == nullptr)
    {
        delete instance;
        return nullptr;
    }
    return instance;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& s = self (handle);
    if (ParameterPorts::isParameterPort (port))
    {
        s.ports->connect (port, static_cast<const float*> (data));
        return;
    }
    if (port == midiPortIndex)
    {
        s.midi = static_cast<const LV2_Atom_Sequence*> (data);
        return;
    }
    if (port == controlPortIndex)
        s.control = static_cast<const LV2_Atom_Sequence*> (data);
    wrapper().connect_port (s.inner, port, data);
}

void run (LV2_Handle handle, uint32_t frames)
{
    auto& s = self (handle);
    const auto* control = s.control;

    // Ports the host moved come first, so that the host's own patch:Set
    // messages in this run still have the last word.
    auto* changes = reinterpret_cast<LV2_Atom_Sequence*> (s.changes.get());
    if (s.ports->writeChanges (*changes, portChangeBytes) > 0)
    {
        if (control != nullptr)
        {
            auto* withChanges = reinterpret_cast<LV2_Atom_Sequence*> (s.withChanges.get());
            mergeSequences (*changes, *control, *withChanges, mergedSequenceBytes);
            control = withChanges;
        }
        else
        {
            control = changes;
        }
    }

    if (s.midi != nullptr && control != nullptr && s.midi->atom.type == control->atom.type &&
        hasEvents (*s.midi))
    {
        auto* merged = reinterpret_cast<LV2_Atom_Sequence*> (s.merged.get());
        mergeSequences (*control, *s.midi, *merged, mergedSequenceBytes);
        control = merged;
    }

    if (control == s.control)
    {
        wrapper().run (s.inner, frames);
        return;
    }
    // The wrapper reads one sequence: for this run, the merged one.
    wrapper().connect_port (s.inner, controlPortIndex, const_cast<LV2_Atom_Sequence*> (control));
    wrapper().run (s.inner, frames);
    wrapper().connect_port (s.inner, controlPortIndex, const_cast<LV2_Atom_Sequence*> (s.control));
}

void activate (LV2_Handle handle)
{
    if (wrapper().activate != nullptr)
        wrapper().activate (self (handle).inner);
}

void deactivate (LV2_Handle handle)
{
    if (wrapper().deactivate != nullptr)
        wrapper().deactivate (self (handle).inner);
}

void cleanup (LV2_Handle handle)
{
    auto* instance = static_cast<Instance*> (handle);
    wrapper().cleanup (instance->inner);
    delete instance;
}

const LV2_State_Interface* wrapperState()
{
    return static_cast<const LV2_State_Interface*> (wrapper().extension_data (LV2_STATE__interface));
}

LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                       uint32_t flags, const LV2_Feature* const* features)
{
    return wrapperState()->save (self (handle).inner, store, state, flags, features);
}

LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                          uint32_t flags, const LV2_Feature* const* features)
{
    // Ports keep the values they last applied: one the host moved away from
    // them, before or after the restore, still changes its parameter at the
    // next run; ports left at their defaults leave the restored values alone.
    // A capture switch restored on its port stays held off by the processor
    // until it is switched off, as after any state load.
    return wrapperState()->restore (self (handle).inner, retrieve, state, flags, features);
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state{save, restore};
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return wrapperState() != nullptr ? &state : nullptr;
    return wrapper().extension_data (uri);
}

const LV2UI_Descriptor& wrapperUi()
{
    static const LV2UI_Descriptor* const descriptor = vorl_wrapped_lv2ui_descriptor (0);
    return *descriptor;
}

// What the host holds as the editor: JUCE's, and the bridge that tells the
// host about the editor's moves (see Lv2EditorBridge.h).
struct Ui
{
    LV2UI_Handle inner = nullptr;
    std::unique_ptr<EditorBridge> bridge;
};

Ui& ui (LV2UI_Handle handle)
{
    return *static_cast<Ui*> (handle);
}

// The editor reaches the processor through instance access, which hosts fill
// with the handle we returned: hand the wrapper its own.
LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundle,
                            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
try
{
    std::vector<LV2_Feature> copies;
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
    {
        copies.push_back (**f);
        if (std::strcmp (copies.back().URI, LV2_INSTANCE_ACCESS_URI) == 0 && copies.back().data != nullptr)
            copies.back().data = self (copies.back().data).inner;
    }
    std::vector<const LV2_Feature*> list;
    for (const auto& copy : copies)
        list.push_back (&copy);
    list.push_back (nullptr);

    auto made = std::make_unique<Ui>();
    made->inner =
        wrapperUi().instantiate (&wrapperUi(), pluginUri, bundle, write, controller, widget, list.data());
    if (made->inner == nullptr)
        return nullptr;
    auto* processor = EditorBridge::processorShownIn (*widget);
    if (processor != nullptr && write != nullptr)
        made->bridge = std::make_unique<EditorBridge> (
            *processor, HostUi{write, controller, findFeature<LV2UI_Touch> (features, LV2_UI__touch)});
    return made.release();
}
catch (const std::bad_alloc&)
{
    return nullptr;
}

void cleanupUi (LV2UI_Handle handle)
{
    // Hosts may free the UI after the plug-in or before it: the bridge stops
    // listening before JUCE's editor goes, whatever the order.
    std::unique_ptr<Ui> gone (&ui (handle));
    gone->bridge.reset();
    wrapperUi().cleanup (gone->inner);
}

void portEventUi (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    auto& u = ui (handle);
    if (u.bridge != nullptr && format == 0 && size == sizeof (float) && buffer != nullptr)
        u.bridge->portEvent (port, *static_cast<const float*> (buffer));
    if (wrapperUi().port_event != nullptr)
        wrapperUi().port_event (u.inner, port, size, format, buffer);
}

// JUCE's interfaces take its own handle: each is wrapped to hand it over.
template <typename Interface> const Interface* wrapperUiInterface (const char* uri)
{
    return wrapperUi().extension_data != nullptr
               ? static_cast<const Interface*> (wrapperUi().extension_data (uri))
               : nullptr;
}

int idleUi (LV2UI_Handle handle)
{
    return wrapperUiInterface<LV2UI_Idle_Interface> (LV2_UI__idleInterface)->idle (ui (handle).inner);
}

int resizeUi (LV2UI_Feature_Handle handle, int width, int height)
{
    return wrapperUiInterface<LV2UI_Resize> (LV2_UI__resize)->ui_resize (ui (handle).inner, width, height);
}

uint32_t getUiOptions (LV2_Handle handle, LV2_Options_Option* options)
{
    return wrapperUiInterface<LV2_Options_Interface> (LV2_OPTIONS__interface)
        ->get (ui (handle).inner, options);
}

uint32_t setUiOptions (LV2_Handle handle, const LV2_Options_Option* options)
{
    return wrapperUiInterface<LV2_Options_Interface> (LV2_OPTIONS__interface)
        ->set (ui (handle).inner, options);
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle{idleUi};
    static const LV2UI_Resize resize{nullptr, resizeUi};
    static const LV2_Options_Interface options{getUiOptions, setUiOptions};
    const void* wrapped = wrapperUi().extension_data != nullptr ? wrapperUi().extension_data (uri) : nullptr;
    if (wrapped == nullptr)
        return nullptr;
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resize;
    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &options;
    return wrapped;
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor descriptor{wrapper().URI, instantiate, connectPort, activate,
                                           run,           deactivate,  cleanup,     extensionData};
    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2UI_Descriptor descriptor = []
    {
        auto d = wrapperUi();
        d.instantiate = instantiateUi;
        d.cleanup = cleanupUi;
        d.port_event = portEventUi;
        d.extension_data = uiExtensionData;
        return d;
    }();
    return &descriptor;
}
