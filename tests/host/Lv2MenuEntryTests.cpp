// The built LV2 bundle as lilv reads it, the library that Debian's LV2 hosts
// (jalv, Ardour, Carla) build their parameter menus with. A host that offers
// a parameter's scale points as a menu sends the listed value; JUCE's wrapper
// reads a patch:Set value in the parameter's own range, so each entry must be
// listed at its index and each switch must be a toggle at 0 and 1.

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
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";

struct ScalePoint
{
    std::string label;
    float value;
};

// What the bundle says about one parameter.
struct Listed
{
    std::optional<float> minimum, maximum, defaultValue;
    bool toggled = false, enumeration = false;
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

    std::vector<std::string> writableParameters() const
    {
        std::vector<std::string> uris;
        Node plugin = uri (pluginUri);
        Node writable = uri (patchWritable);
        Nodes found{lilv_world_find_nodes (world.get(), plugin.get(), writable.get(), nullptr)};
        LILV_FOREACH (nodes, i, found.get())
        uris.emplace_back (lilv_node_as_uri (lilv_nodes_get (found.get(), i)));
        return uris;
    }

    Listed describe (const std::string& parameterUri) const
    {
        Listed listed;
        Node parameter = uri (parameterUri);
        listed.minimum = number (parameter.get(), std::string (lv2Core) + "minimum");
        listed.maximum = number (parameter.get(), std::string (lv2Core) + "maximum");
        listed.defaultValue = number (parameter.get(), std::string (lv2Core) + "default");

        Node portProperty = uri (std::string (lv2Core) + "portProperty");
        Nodes properties{lilv_world_find_nodes (world.get(), parameter.get(), portProperty.get(), nullptr)};
        LILV_FOREACH (nodes, i, properties.get())
        {
            const std::string property = lilv_node_as_uri (lilv_nodes_get (properties.get(), i));
            listed.toggled = listed.toggled || property == std::string (lv2Core) + "toggled";
            listed.enumeration = listed.enumeration || property == std::string (lv2Core) + "enumeration";
        }

        Node scalePoint = uri (std::string (lv2Core) + "scalePoint");
        Nodes points{lilv_world_find_nodes (world.get(), parameter.get(), scalePoint.get(), nullptr)};
        LILV_FOREACH (nodes, i, points.get())
        {
            const LilvNode* point = lilv_nodes_get (points.get(), i);
            Node label{lilv_world_get (world.get(), point, uri (rdfsLabel).get(), nullptr)};
            const auto value = number (point, rdfValue);
            EXPECT_TRUE (label != nullptr && value.has_value()) << "a scale point without label or value";
            if (label != nullptr && value.has_value())
                listed.points.push_back ({lilv_node_as_string (label.get()), *value});
        }
        std::sort (listed.points.begin(), listed.points.end(),
                   [] (const auto& a, const auto& b) { return a.value < b.value; });
        return listed;
    }

    // The atom event types each atom input port supports, by port symbol.
    std::vector<std::pair<std::string, std::vector<std::string>>> atomInputs() const
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> ports;
        Node uriNode = uri (pluginUri);
        const auto* plugin =
            lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uriNode.get());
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

    std::optional<float> number (const LilvNode* subject, const std::string& predicate) const
    {
        Node node{lilv_world_get (world.get(), subject, uri (predicate).get(), nullptr)};
        if (node == nullptr || !(lilv_node_is_float (node.get()) || lilv_node_is_int (node.get())))
            return std::nullopt;
        return lilv_node_as_float (node.get());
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

std::string parameterUri (const std::string& id)
{
    return pluginUri + ":" + id;
}

class Lv2MenuEntries : public testing::TestWithParam<Menu>
{
  protected:
    Bundle bundle;
};

TEST_P (Lv2MenuEntries, ListsEachEntryAtTheIndexThePluginReads)
{
    const auto& menu = GetParam();
    const auto writable = bundle.writableParameters();
    ASSERT_NE (std::find (writable.begin(), writable.end(), parameterUri (menu.id)), writable.end())
        << "the plug-in does not list " << menu.id << " as writable";

    const auto listed = bundle.describe (parameterUri (menu.id));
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
    const auto listed = bundle.describe (parameterUri (menu.id));
    ASSERT_TRUE (listed.minimum && listed.maximum && listed.defaultValue)
        << "minimum, maximum or default missing";
    EXPECT_EQ (*listed.minimum, 0.0f);
    EXPECT_EQ (*listed.maximum, (float) menu.labels.size() - 1.0f);
    EXPECT_EQ (*listed.defaultValue, menu.defaultIndex);
}

TEST_P (Lv2MenuEntries, SwitchesAreTogglesAndChoicesAreNot)
{
    const auto& menu = GetParam();
    const auto listed = bundle.describe (parameterUri (menu.id));
    EXPECT_EQ (listed.toggled, menu.toggle);
    EXPECT_TRUE (listed.enumeration) << "hosts offer only enumerated scale points as the complete menu";
}

INSTANTIATE_TEST_SUITE_P (Parameters, Lv2MenuEntries, testing::ValuesIn (menus),
                          [] (const auto& info) { return std::string (info.param.id); });

// A scale point on a continuous parameter would turn its knob into a menu.
TEST (Lv2ContinuousParameters, CarryNoMenuAndNoToggle)
{
    Bundle bundle;
    const auto writable = bundle.writableParameters();
    ASSERT_EQ (writable.size(), vorl::params::count);
    for (const auto& uri : writable)
    {
        const bool isMenu = std::any_of (std::begin (menus), std::end (menus),
                                         [&] (const Menu& m) { return parameterUri (m.id) == uri; });
        if (isMenu)
            continue;
        SCOPED_TRACE (uri);
        const auto listed = bundle.describe (uri);
        EXPECT_TRUE (listed.points.empty());
        EXPECT_FALSE (listed.toggled);
        EXPECT_FALSE (listed.enumeration);
        ASSERT_TRUE (listed.minimum && listed.maximum && listed.defaultValue);
        EXPECT_LT (*listed.minimum, *listed.maximum);
        EXPECT_GE (*listed.defaultValue, *listed.minimum);
        EXPECT_LE (*listed.defaultValue, *listed.maximum);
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
