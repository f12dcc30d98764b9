// The build step's rewrite of the wrapper's dsp.ttl and manifest.ttl: the
// parameters leave the property lists for control ports after the MIDI port,
// and each of the bundle's presets carries its port values.

#include "Lv2ControlTurtle.h"
#include "lv2/Lv2ControlPorts.h"
#include "params/FactoryPresets.h"
#include "params/ParameterTable.h"

#include <gtest/gtest.h>

namespace
{
using vorl::lv2::firstParameterPort;

// Gives each parameter the same default 0, minimum 0 and maximum 1, whatever its row in the table
// says, since the tests below look at index and symbol alone. The refusal test removes or appends
// this very text, so a change of layout here stays in step with it.
juce::String statement (const char* id)
{
    return juce::String ("plug:") + id + "\n\ta lv2:Parameter ;\n\trdfs:label \"" + id +
           "\" ;\n\tlv2:default 0 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 1 .\n\n";
}

// Builds one property list naming each table row once, in table order. The rewrite has to drop the
// two lists made with it.
juce::String list (const char* keyword)
{
    juce::String text = juce::String ("\t") + keyword + "\n";
    // Entries are joined by a comma and the last one ends in a semicolon, which keeps the
    // plug-in's statement open for the predicate that follows. With three rows the endings would
    // be comma, comma, semicolon.
    for (std::size_t i = 0; i < vorl::params::count; ++i)
        text << "\t\tplug:" << vorl::params::table[i].id << (i + 1 < vorl::params::count ? " ,\n" : " ;\n");
    return text;
}

// dsp.ttl as the wrapper writes it, after the MIDI port has been added.
juce::String wrapperTurtle()
{
    juce::String ttl = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n\n";
    for (const auto& row : vorl::params::table)
        ttl << statement (row.id);
    // The plug-in's block comes after the parameter statements. Its port list ends with the MIDI
    // port at index 9, and opts:supportedOption follows so that a test can see whether the list
    // still closes before it.
    ttl << "<https://tessaray.com/plugins/vorl>\n\ta lv2:Plugin ;\n"
        << list ("patch:writable") << list ("patch:readable")
        << "\tlv2:port [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index 8 ;\n"
           "\t] , [\n\t\ta lv2:InputPort , atom:AtomPort ;\n\t\tlv2:index 9 ;\n"
           "\t\tlv2:symbol \"midi_in\" ;\n\t] ;\n\topts:supportedOption\n\t\tbufs:maxBlockLength .\n";
    return ttl;
}

TEST (Lv2ControlTurtle, ParametersBecomePortsAfterTheMidiPortInTableOrder)
{
    auto ttl = wrapperTurtle();
    ASSERT_TRUE (vorl::lv2::describeParametersAsPorts (ttl).wasOk());
    EXPECT_FALSE (ttl.contains ("lv2:Parameter"));
    EXPECT_FALSE (ttl.contains ("patch:writable"));
    EXPECT_FALSE (ttl.contains ("patch:readable"));
    EXPECT_TRUE (ttl.contains ("\t] ;\n\topts:supportedOption")) << "the port list must still close";

    // The search starts from the MIDI port's symbol, so the first parameter port must already lie
    // behind it.
    int previous = ttl.indexOf ("lv2:symbol \"midi_in\"");
    for (std::size_t i = 0; i < vorl::params::count; ++i)
    {
        const auto& row = vorl::params::table[i];
        SCOPED_TRACE (row.id);
        // The closing semicolon belongs to the search text: without it, a search for index 1 would
        // also stop at index 10.
        const auto index = "lv2:index " + juce::String (firstParameterPort + (uint32_t) i) + " ;\n";
        const auto at = ttl.indexOf (index);
        EXPECT_GT (at, previous) << "ports out of order";
        // The symbol must stand on the line right after the index. This ties each index to its own
        // row, which the order check alone would not do.
        EXPECT_TRUE (ttl.substring (at).startsWith (index + "\t\tlv2:symbol \"" + row.id + "\" ;"));
        previous = at;
    }

    // The second run starts from the finished output. It must report success, not refuse the file
    // for its missing lv2:Parameter statements.
    const auto once = ttl;
    EXPECT_TRUE (vorl::lv2::describesParametersAsPorts (ttl));
    ASSERT_TRUE (vorl::lv2::describeParametersAsPorts (ttl).wasOk());
    EXPECT_EQ (ttl, once) << "a rewritten file must be left as it is";
}

TEST (Lv2ControlTurtle, RefusesAFileLaidOutOtherwise)
{
    const auto wrapper = wrapperTurtle();
    // Each case spoils one thing in an otherwise accepted file. The last one gives the MIDI port
    // index 7, below the control port's 8, so it no longer holds the highest index.
    const struct
    {
        const char* name;
        juce::String ttl;
    } cases[] = {
        {"a parameter missing", wrapper.replace (statement ("mix"), "")},
        {"a parameter twice", wrapper + statement ("mix")},
        {"a parameter the plug-in lacks", wrapper + statement ("volume")},
        {"no writable list", wrapper.replace ("patch:writable", "patch:other")},
        {"MIDI not the last port", wrapper.replace ("lv2:index 9 ;", "lv2:index 7 ;")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The rewrite edits its argument in place, so it works on a copy and the case's own text
        // stays for the comparison.
        auto ttl = c.ttl;
        EXPECT_TRUE (vorl::lv2::describeParametersAsPorts (ttl).failed());
        EXPECT_EQ (ttl, c.ttl) << "a refused file must be left alone";
    }
}

// Takes a zero-based program number: the URI counts from one, the Program value from zero. For n =
// 0 that gives preset1 with Program "0".
juce::String preset (int n, const juce::String& name)
{
    return "<https://tessaray.com/plugins/vorl:preset" + juce::String (n + 1) +
           ">\n\ta pset:Preset ;\n\trdfs:label \"" + name +
           "\" ;\n\tstate:state [ <https://tessaray.com/plugins/vorl:Program> \"" + juce::String (n) +
           "\"^^xsd:int ; ] .\n\n";
}

// The manifest as JUCE's helper writes it: one preset per program.
juce::String factoryManifest()
{
    juce::String manifest;
    for (std::size_t i = 0; i < vorl::params::presetCount; ++i)
        manifest << preset ((int) i, vorl::params::factoryPresets[i].name);
    return manifest;
}

// The port values written into the block of preset `name`.
juce::String blockOf (const juce::String& manifest, const juce::String& name)
{
    // The block runs from the label up to the state, so a port value written after the state would
    // not be found. An unknown name gives an empty string, which fails the positive checks.
    const auto at = manifest.indexOf ("rdfs:label \"" + name + "\"");
    return at < 0 ? juce::String() : manifest.substring (at, manifest.indexOf (at, "state:state"));
}

TEST (Lv2ControlTurtle, EachPresetCarriesItsValuesAsFloats)
{
    auto manifest = factoryManifest();
    ASSERT_TRUE (vorl::lv2::givePresetPortValues (manifest).wasOk());

    const auto defaults = blockOf (manifest, "Default");
    // The comparison works both ways: a parameter that presets set must have a value here, and one
    // they do not set must have none.
    for (const auto& row : vorl::params::table)
        EXPECT_EQ (defaults.contains (juce::String ("[ lv2:symbol \"") + row.id + "\" ; pset:value "),
                   vorl::params::presetSets (vorl::params::indexOf (row.id)))
            << row.id << ": a preset leaves the capture switch and the tempo settings alone";
    EXPECT_TRUE (defaults.contains ("\"cutoff\" ; pset:value 20000.0 ]"))
        << "whole numbers must read as floats";
    EXPECT_TRUE (defaults.contains ("\"roomTime\" ; pset:value 1.8 ]"));
    EXPECT_TRUE (defaults.contains (" ;\n\t")) << "the ports come before the state";

    const auto wash = blockOf (manifest, "Long Wash");
    EXPECT_TRUE (wash.contains ("\"room\" ; pset:value 0.55 ]")) << wash;
    EXPECT_TRUE (wash.contains ("\"tails\" ; pset:value 1.0 ]"));
    EXPECT_TRUE (wash.contains ("\"crush\" ; pset:value 0.0 ]"))
        << "what a preset does not name is its default";

    const auto once = manifest;
    ASSERT_TRUE (vorl::lv2::givePresetPortValues (manifest).wasOk());
    EXPECT_EQ (manifest, once);
}

TEST (Lv2ControlTurtle, AManifestWithoutTheFactoryPresetsInOrderIsLeftAlone)
{
    const auto all = factoryManifest();
    const auto withoutLast = all.substring (0, all.lastIndexOf ("\n<https://") + 1);
    // Exchanges the names of the first two presets while their numbers stay, then appends the rest
    // from the third on. The count is right, so the names in their order are what must cause the
    // refusal.
    const auto swapped = preset (0, vorl::params::factoryPresets[1].name) +
                         preset (1, vorl::params::factoryPresets[0].name) +
                         all.substring (all.indexOf (preset (2, vorl::params::factoryPresets[2].name)));
    for (const auto& refused : {juce::String(), withoutLast, swapped, all + preset (99, "Extra")})
    {
        auto copy = refused;
        EXPECT_TRUE (vorl::lv2::givePresetPortValues (copy).failed());
        EXPECT_EQ (copy, refused);
    }
}

} // namespace
