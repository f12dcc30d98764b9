// The built LV2 driven through lilv alone, as a minimal host does: what the
// plug-in itself writes to its control output. An LV2 host learns a
// parameter's value from the plug-in's patch:Set messages, so after it is
// activated and after a state restore the plug-in reports every value.
// Every parameter is also a control port, which changes its parameter when
// the host moves it, whether before or after restoring a state.

#include "Lv2RawHost.h"
#include "lv2/Lv2ControlPorts.h"
#include "params/ParameterTable.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <map>
#include <string>

namespace
{
using namespace vorl::lv2test;

TEST (Lv2RawHost, AnActivatedInstanceReportsEveryValue)
{
    RawHost host;
    auto* instance = host.instantiate();
    ASSERT_NE (instance, nullptr);

    const auto reported = host.run (instance);
    EXPECT_EQ (reported.size(), vorl::params::count);
    EXPECT_FLOAT_EQ (reported.count ("tempo") ? reported.at ("tempo") : -1.0f, 120.0f);
    EXPECT_FLOAT_EQ (reported.count ("roomTime") ? reported.at ("roomTime") : -1.0f, 1.8f);
    EXPECT_FLOAT_EQ (reported.count ("start") ? reported.at ("start") : -1.0f, 2.0f);
    EXPECT_TRUE (host.run (instance).empty()) << "reported once, not every block";
}

TEST (Lv2RawHost, ARestoredStateReportsEveryValueItHolds)
{
    RawHost host;
    auto* source = host.instantiate();
    auto* target = host.instantiate();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    host.run (source, {{"tempo", 97.0f}, {"filterMode", 2.0f}});
    host.run (target);

    auto* state = host.save (source);
    ASSERT_NE (state, nullptr);
    host.restore (state, target);
    lilv_state_free (state);

    const auto reported = host.run (target);
    EXPECT_EQ (reported.size(), vorl::params::count) << "unchanged values too: the host may hold others";
    EXPECT_FLOAT_EQ (reported.count ("tempo") ? reported.at ("tempo") : -1.0f, 97.0f);
    EXPECT_FLOAT_EQ (reported.count ("filterMode") ? reported.at ("filterMode") : -1.0f, 2.0f);
    EXPECT_FLOAT_EQ (reported.count ("mix") ? reported.at ("mix") : -1.0f, 1.0f);
}

// A float, a menu and a switch, each moved on its port.
struct PortCase
{
    const char* id;
    float value;
};

const PortCase portCases[] = {
    {"tempo", 97.0f}, {"filterMode", 2.0f}, {"manualMode", 0.0f}, {"output", -12.5f}};

TEST (Lv2ControlPorts, AMovedPortChangesItsParameterInItsOwnUnits)
{
    RawHost host;
    for (const auto& c : portCases)
    {
        SCOPED_TRACE (c.id);
        auto* instance = host.instantiate();
        ASSERT_NE (instance, nullptr);
        host.run (instance);
        host.setPort (instance, c.id, c.value);
        host.run (instance);
        const auto held = host.heldValues (instance);
        ASSERT_EQ (held.count (c.id), 1u);
        EXPECT_FLOAT_EQ (held.at (c.id), c.value);
    }
}

// A port that stays where it is changes nothing: a patch:Set the host sends
// later keeps its value.
TEST (Lv2ControlPorts, APortThatStaysPutLeavesTheParameterToOtherMessages)
{
    RawHost host;
    auto* instance = host.instantiate();
    ASSERT_NE (instance, nullptr);
    host.setPort (instance, "mix", 0.25f);
    host.run (instance);
    host.run (instance, {{"mix", 0.75f}});
    host.run (instance);
    EXPECT_FLOAT_EQ (host.heldValues (instance).at ("mix"), 0.75f);
}

// Hosts restore a saved plug-in in either order: its state, then its ports,
// or its ports, then its state. Ports left at their defaults never overwrite
// the restored values; a port the host moved wins in either order.
TEST (Lv2ControlPorts, RestoringStateAndPortsInEitherOrder)
{
    RawHost host;
    auto* source = host.instantiate();
    ASSERT_NE (source, nullptr);
    host.run (source, {{"tempo", 97.0f}, {"filterMode", 2.0f}, {"mix", 0.4f}});
    auto* state = host.save (source);
    ASSERT_NE (state, nullptr);

    struct Order
    {
        const char* name;
        bool portsFirst;
    };
    for (const auto& order : {Order{"state, then ports", false}, Order{"ports, then state", true}})
    {
        SCOPED_TRACE (order.name);
        auto* target = host.instantiate();
        ASSERT_NE (target, nullptr);
        if (order.portsFirst)
            host.setPort (target, "mix", 0.25f);
        host.restore (state, target);
        if (!order.portsFirst)
            host.setPort (target, "mix", 0.25f);
        host.run (target);

        const auto held = host.heldValues (target);
        EXPECT_FLOAT_EQ (held.at ("tempo"), 97.0f) << "a port at its default overwrote the state";
        EXPECT_FLOAT_EQ (held.at ("filterMode"), 2.0f) << "a port at its default overwrote the state";
        EXPECT_FLOAT_EQ (held.at ("mix"), 0.25f) << "the moved port was lost";
    }
    lilv_state_free (state);
}

// A host saves the capture port on and gives it back; loading never starts
// a capture. Noise through a plug-in that is not capturing comes out as it
// went in; a loop repeats what it heard and does not.
TEST (Lv2ControlPorts, ACaptureSwitchRestoredOnItsPortDoesNotCapture)
{
    RawHost host;
    auto* capturing = host.instantiate();
    ASSERT_NE (capturing, nullptr);
    host.setPort (capturing, "host", 0.0f); // no transport here: the manual tempo
    ASSERT_LT (host.runNoise (capturing, 4), 1.0e-6f) << "not capturing, yet the noise changed";
    host.setPort (capturing, "capture", 1.0f);
    ASSERT_GT (host.runNoise (capturing, 100), 0.1f) << "the capture switch on its port did not capture";

    auto* state = host.save (capturing);
    ASSERT_NE (state, nullptr);
    for (const bool portsFirst : {false, true})
    {
        SCOPED_TRACE (portsFirst ? "ports, then state" : "state, then ports");
        auto* reopened = host.instantiate();
        ASSERT_NE (reopened, nullptr);
        if (portsFirst)
            host.setPort (reopened, "capture", 1.0f);
        host.setPort (reopened, "host", 0.0f);
        host.restore (state, reopened);
        host.setPort (reopened, "capture", 1.0f);
        EXPECT_LT (host.runNoise (reopened, 100), 1.0e-6f) << "the reopened plug-in captured";
    }
    lilv_state_free (state);
}

// The bundle's preset sets every control a host shows: it carries each
// port's default, as a float, and loading it brings moved ports back.
TEST (Lv2ControlPorts, ThePresetCarriesEveryPortsDefault)
{
    RawHost host;
    auto* preset = host.preset();
    ASSERT_NE (preset, nullptr) << "no single preset in the bundle";

    std::map<std::string, float> values;
    lilv_state_emit_port_values (
        preset,
        [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t)
        {
            if (size == sizeof (float))
                (*static_cast<std::map<std::string, float>*> (user))[symbol] =
                    *static_cast<const float*> (value);
        },
        &values);
    ASSERT_EQ (values.size(), vorl::params::count) << "port values missing, or not floats";
    for (const auto& row : vorl::params::table)
        EXPECT_FLOAT_EQ (values.count (row.id) ? values.at (row.id) : -1.0f, row.defaultValue) << row.id;

    auto* instance = host.instantiate();
    ASSERT_NE (instance, nullptr);
    host.setPort (instance, "mix", 0.25f);
    host.setPort (instance, "filterMode", 1.0f);
    host.run (instance);
    host.restoreWithPorts (preset, instance);
    host.run (instance);
    const auto held = host.heldValues (instance);
    EXPECT_FLOAT_EQ (held.at ("mix"), 1.0f);
    EXPECT_FLOAT_EQ (held.at ("filterMode"), 0.0f);
    lilv_state_free (preset);
}

} // namespace
