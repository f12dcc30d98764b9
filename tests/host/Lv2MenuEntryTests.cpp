// The built LV2 bundle as lilv reads it, the library that Debian's LV2 hosts
// (jalv, Ardour, Carla) build their controls with. Every parameter is a
// control port; a host that offers a port's scale points as a menu writes the
// listed value, which the plug-in reads in the parameter's own range, so each
// entry must be listed at its index and each switch must be a toggle at 0 and 1.

#include "lv2/Lv2ControlPorts.h"
#include "params/ParameterTable.h"

#include <lilv/lilv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
const std::string pluginUri = VORL_LV2_URI;

constexpr const char* lv2Core = "http://lv2plug.in/ns/lv2core#";
constexpr const char* patchWritable = "http://lv2plug.in/ns/ext/patch#writable";

struct ScalePoint
{
    std::string label;
    float value;
};

// What the bundle says about one parameter.
struct Listed
{
    std::optional<float> minimum, maximum, defaultValue;
    bool toggled = false, enumeration = false, integer = false, logarithmic = false, optional = false;
    std::string unit;
    std::vector<ScalePoint> points; // sorted by value, as hosts order a menu
};

struct FreeNode
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
struct FreeNodes
{
    void operator() (LilvNodes* nodes) const { lilv_nodes_free (nodes); }
};
using Node = std::unique_ptr<LilvNode, FreeNode>;
using Nodes = std::unique_ptr<LilvNodes, FreeNodes>;

class Bundle
{
  public:
    Bundle() : world (lilv_world_new(), lilv_world_free)
    {
        // Only the built bundle: an installed copy must not answer for it.
        Node bundle{lilv_new_file_uri (world.get(), nullptr, VORL_LV2_BUNDLE "/")};
        lilv_world_load_bundle (world.get(), bundle.get());

        // lilv reads a plug-in's data files on first use, as a host does when it shows the plug-in.
        Node uriNode = uri (pluginUri);
        const auto* plugin =
            lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uriNode.get());
        EXPECT_NE (plugin, nullptr) << "no plug-in " << pluginUri << " in " << VORL_LV2_BUNDLE;
        if (plugin != nullptr)
            Node name{lilv_plugin_get_name (plugin)};
    }

    // The URIs the plug-in declares with `predicate` (patch:writable, ...).
    std::vector<std::string> pluginObjects (const std::string& predicate) const
    {
        std::vector<std::string> uris;
        Node plugin = uri (pluginUri);
        Node property = uri (predicate);
        Nodes found{lilv_world_find_nodes (world.get(), plugin.get(), property.get(), nullptr)};
        LILV_FOREACH (nodes, i, found.get())
        uris.emplace_back (lilv_node_as_uri (lilv_nodes_get (found.get(), i)));
        return uris;
    }

    // The symbols of the control input ports from `firstIndex` on, in index order.
    std::vector<std::string> controlInputs (uint32_t firstIndex) const
    {
        std::vector<std::string> symbols;
        const auto* plugin = find();
        if (plugin == nullptr)
            return symbols;
        Node control = uri (std::string (lv2Core) + "ControlPort");
        Node input = uri (std::string (lv2Core) + "InputPort");
        for (uint32_t i = firstIndex; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            if (lilv_port_is_a (plugin, port, control.get()) && lilv_port_is_a (plugin, port, input.get()))
                symbols.emplace_back (lilv_node_as_string (lilv_port_get_symbol (plugin, port)));
        }
        return symbols;
    }

    // The port with symbol `symbol` as a host reads it.
    Listed describe (const std::string& symbol) const
    {
        Listed listed;
        const auto* plugin = find();
        if (plugin == nullptr)
            return listed;
        Node symbolNode{lilv_new_string (world.get(), symbol.c_str())};
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode.get());
        EXPECT_NE (port, nullptr) << "no port " << symbol;
        if (port == nullptr)
            return listed;

        LilvNode *defaultNode = nullptr, *minimumNode = nullptr, *maximumNode = nullptr;
        lilv_port_get_range (plugin, port, &defaultNode, &minimumNode, &maximumNode);
        Node d{defaultNode}, lo{minimumNode}, hi{maximumNode};
        const auto asNumber = [] (const Node& n) -> std::optional<float>
        {
            if (n == nullptr || !(lilv_node_is_float (n.get()) || lilv_node_is_int (n.get())))
                return std::nullopt;
            return lilv_node_as_float (n.get());
        };
        listed.defaultValue = asNumber (d);
        listed.minimum = asNumber (lo);
        listed.maximum = asNumber (hi);

        const auto has = [&] (const std::string& property)
        { return lilv_port_has_property (plugin, port, uri (property).get()); };
        listed.toggled = has (std::string (lv2Core) + "toggled");
        listed.enumeration = has (std::string (lv2Core) + "enumeration");
        listed.integer = has (std::string (lv2Core) + "integer");
        listed.optional = has (std::string (lv2Core) + "connectionOptional");
        listed.logarithmic = has ("http://lv2plug.in/ns/ext/port-props#logarithmic");

        Node unitPredicate = uri ("http://lv2plug.in/ns/extensions/units#unit");
        Nodes units{lilv_port_get_value (plugin, port, unitPredicate.get())};
        if (units != nullptr && lilv_nodes_size (units.get()) > 0)
            listed.unit = lilv_node_as_uri (lilv_nodes_get_first (units.get()));

        LilvScalePoints* points = lilv_port_get_scale_points (plugin, port);
        LILV_FOREACH (scale_points, i, points)
        {
            const auto* point = lilv_scale_points_get (points, i);
            listed.points.push_back ({lilv_node_as_string (lilv_scale_point_get_label (point)),
                                      lilv_node_as_float (lilv_scale_point_get_value (point))});
        }
        lilv_scale_points_free (points);
        std::sort (listed.points.begin(), listed.points.end(),
                   [] (const auto& a, const auto& b) { return a.value < b.value; });
        return listed;
    }

    // The atom event types each atom input port supports, by port symbol.
    std::vector<std::pair<std::string, std::vector<std::string>>> atomInputs() const
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> ports;
        const auto* plugin = find();
        if (plugin == nullptr)
            return ports;
        Node atomPort = uri ("http://lv2plug.in/ns/ext/atom#AtomPort");
        Node input = uri (std::string (lv2Core) + "InputPort");
        Node supports = uri ("http://lv2plug.in/ns/ext/atom#supports");
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            if (!lilv_port_is_a (plugin, port, atomPort.get()) || !lilv_port_is_a (plugin, port, input.get()))
                continue;
            std::vector<std::string> types;
            Nodes found{lilv_port_get_value (plugin, port, supports.get())};
            LILV_FOREACH (nodes, j, found.get())
            types.emplace_back (lilv_node_as_uri (lilv_nodes_get (found.get(), j)));
            std::sort (types.begin(), types.end());
            ports.emplace_back (lilv_node_as_string (lilv_port_get_symbol (plugin, port)), types);
        }
        return ports;
    }

  private:
    Node uri (const std::string& text) const { return Node{lilv_new_uri (world.get(), text.c_str())}; }

    const LilvPlugin* find() const
    {
        Node uriNode = uri (pluginUri);
        return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uriNode.get());
    }

    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world;
};

struct Menu
{
    const char* id;
    bool toggle;
    float defaultIndex;
    std::vector<std::string> labels; // in index order
};

const std::vector<std::string> loopLengths{"1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"};

const Menu menus[] = {
    {"filterMode", false, 0.0f, {"Low-pass", "High-pass", "Band-pass"}},
    {"start", false, 2.0f, loopLengths},
    {"end", false, 6.0f, loopLengths},
    {"capture", true, 0.0f, {"Off", "On"}},
    {"host", true, 1.0f, {"Off", "On"}},
    {"manualMode", true, 1.0f, {"Off", "On"}},
};

void PrintTo (const Menu& menu, std::ostream* os)
{
    *os << menu.id;
}

class Lv2MenuEntries : public testing::TestWithParam<Menu>
{
  protected:
    Bundle bundle;
};

TEST_P (Lv2MenuEntries, ListsEachEntryAtTheIndexThePluginReads)
{
    const auto& menu = GetParam();
    const auto listed = bundle.describe (menu.id);
    ASSERT_EQ (listed.points.size(), menu.labels.size());
    for (size_t i = 0; i < listed.points.size(); ++i)
    {
        SCOPED_TRACE ("entry " + std::to_string (i));
        EXPECT_EQ (listed.points[i].label, menu.labels[i]);
        EXPECT_EQ (listed.points[i].value, (float) i);
    }
}

TEST_P (Lv2MenuEntries, RangeAndDefaultAreIndicesToo)
{
    const auto& menu = GetParam();
    const auto listed = bundle.describe (menu.id);
    ASSERT_TRUE (listed.minimum && listed.maximum && listed.defaultValue)
        << "minimum, maximum or default missing";
    EXPECT_EQ (*listed.minimum, 0.0f);
    EXPECT_EQ (*listed.maximum, (float) menu.labels.size() - 1.0f);
    EXPECT_EQ (*listed.defaultValue, menu.defaultIndex);
}

TEST_P (Lv2MenuEntries, SwitchesAreTogglesAndChoicesAreNot)
{
    const auto& menu = GetParam();
    const auto listed = bundle.describe (menu.id);
    EXPECT_EQ (listed.toggled, menu.toggle);
    // A switch is a toggle, a menu steps through whole indices.
    EXPECT_EQ (listed.integer, !menu.toggle);
    EXPECT_TRUE (listed.enumeration) << "hosts offer only enumerated scale points as the complete menu";
}

INSTANTIATE_TEST_SUITE_P (Parameters, Lv2MenuEntries, testing::ValuesIn (menus),
                          [] (const auto& info) { return std::string (info.param.id); });

// Every parameter is an optional control port after the MIDI port, in the
// table's order, its symbol the parameter's identifier; the properties that
// would show each parameter a second time are gone.
TEST (Lv2ControlPorts, OnePortPerParameterInTableOrder)
{
    Bundle bundle;
    std::vector<std::string> ids;
    for (const auto& row : vorl::params::table)
        ids.emplace_back (row.id);
    EXPECT_EQ (bundle.controlInputs (vorl::lv2::firstParameterPort), ids);
    EXPECT_TRUE (bundle.pluginObjects ("http://lv2plug.in/ns/ext/patch#writable").empty());
    EXPECT_TRUE (bundle.pluginObjects ("http://lv2plug.in/ns/ext/patch#readable").empty());
}

// A scale point on a continuous parameter would turn its knob into a menu;
// a skewed parameter is drawn logarithmic, as the editor draws it.
TEST (Lv2ControlPorts, ContinuousPortsCarryRangeUnitAndNoMenu)
{
    Bundle bundle;
    const std::pair<const char*, const char*> units[] = {
        {"dB", "db"}, {"Hz", "hz"}, {"s", "s"}, {"%", "pc"}, {"BPM", "bpm"}, {"beats", "beat"}, {"", ""}};
    for (const auto& row : vorl::params::table)
    {
        SCOPED_TRACE (row.id);
        const auto listed = bundle.describe (row.id);
        EXPECT_TRUE (listed.optional);
        ASSERT_TRUE (listed.minimum && listed.maximum && listed.defaultValue);
        EXPECT_EQ (*listed.minimum, row.range.min);
        EXPECT_EQ (*listed.maximum, row.range.max);
        EXPECT_NEAR (*listed.defaultValue, row.defaultValue, 1.0e-6f);
        if (row.kind != vorl::params::Kind::real)
            continue;
        EXPECT_TRUE (listed.points.empty());
        EXPECT_FALSE (listed.toggled || listed.enumeration || listed.integer);
        EXPECT_EQ (listed.logarithmic, row.range.skew != 1.0f);
        const auto unit = std::find_if (std::begin (units), std::end (units),
                                        [&] (const auto& u) { return std::string (u.first) == row.unit; });
        ASSERT_NE (unit, std::end (units)) << "no LV2 unit for \"" << row.unit << "\"";
        EXPECT_EQ (listed.unit, *unit->second == 0
                                    ? std::string()
                                    : std::string ("http://lv2plug.in/ns/extensions/units#") + unit->second);
    }
}

// Ardour writes the transport only into a MIDI port that a MIDI source
// feeds, so on an audio track a port taking both never hears the tempo. The
// control port takes the transport and patch messages, and MIDI has a port
// of its own.
TEST (Lv2Ports, TransportOnTheControlPortAndMidiOnItsOwn)
{
    Bundle bundle;
    using Supports = std::vector<std::string>;
    const std::vector<std::pair<std::string, Supports>> expected{
        {"in", {"http://lv2plug.in/ns/ext/patch#Message", "http://lv2plug.in/ns/ext/time#Position"}},
        {"midi_in", {"http://lv2plug.in/ns/ext/midi#MidiEvent"}}};
    EXPECT_EQ (bundle.atomInputs(), expected);
}

} // namespace
