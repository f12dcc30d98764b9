#include "Lv2ControlTurtle.h"

#include "lv2/Lv2ControlPorts.h"
#include "params/FactoryPresets.h"

#include <sstream>
#include <string_view>

namespace vorl::lv2
{
namespace
{
using vorl::params::Kind;

// Six significant digits: 1.8 rather than 1.79999995.
juce::String number (float value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// A preset's value must read as a float: hosts take port values of that
// type only, and "1" would read as an integer.
juce::String floatNumber (float value)
{
    const auto text = number (value);
    return text.containsAnyOf (".e") ? text : text + ".0";
}

juce::String unitOf (std::string_view unit)
{
    constexpr std::pair<std::string_view, const char*> units[] = {
        {"dB", "units:db"}, {"Hz", "units:hz"},   {"s", "units:s"},
        {"%", "units:pc"},  {"BPM", "units:bpm"}, {"beats", "units:beat"},
    };
    for (const auto& [own, lv2] : units)
        if (own == unit)
            return lv2;
    return {};
}

juce::String portFor (uint32_t index, const vorl::params::Parameter& row)
{
    juce::StringArray properties{"lv2:connectionOptional"};
    // Switches keep their Off / On menu: hosts offer only enumerated scale
    // points as the complete list of values.
    if (row.kind == Kind::toggle)
        properties.addArray ({"lv2:toggled", "lv2:enumeration"});
    if (row.kind == Kind::menu)
        properties.addArray ({"lv2:integer", "lv2:enumeration"});
    if (row.kind == Kind::real && row.range.skew != 1.0f)
        properties.add ("pprop:logarithmic");

    auto port = "\t] , [\n"
                "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                "\t\tlv2:index " +
                juce::String (index) +
                " ;\n"
                "\t\tlv2:symbol \"" +
                juce::String (row.id) +
                "\" ;\n"
                "\t\tlv2:name \"" +
                juce::String (row.name) + "\" ;\n" + "\t\tlv2:default " + number (row.defaultValue) + " ;\n" +
                "\t\tlv2:minimum " + number (row.range.min) + " ;\n" + "\t\tlv2:maximum " +
                number (row.range.max) + " ;\n" + "\t\tlv2:portProperty " +
                properties.joinIntoString (" , ") + " ;\n";
    if (const auto unit = unitOf (row.unit); unit.isNotEmpty())
        port << "\t\tunits:unit " << unit << " ;\n";
    // Switches are named as the plug-in names them.
    static const char* const switchTexts[] = {"Off", "On"};
    const auto labels = row.kind == Kind::toggle ? vorl::params::choicesOf (switchTexts) : row.choices;
    for (std::size_t i = 0; i < labels.size; ++i)
        port << (i == 0 ? "\t\tlv2:scalePoint " : " , ") << "[ rdfs:label \"" << labels[i]
             << "\" ; rdf:value " << (int) i << " ]" << (i + 1 == labels.size ? " ;\n" : "");
    return port;
}

// The wrapper lists the properties one per line after the keyword, the
// last one closed by " ;".
bool removeList (juce::String& ttl, const juce::String& keyword)
{
    const auto head = "\t" + keyword + "\n";
    const auto at = ttl.indexOf (head);
    if (at < 0 || ttl.indexOf (at + 1, head) >= 0)
        return false;
    const auto end = ttl.indexOf (at, " ;\n");
    if (end < 0)
        return false;
    ttl = ttl.substring (0, at) + ttl.substring (end + 3);
    return true;
}
} // namespace

juce::Result givePresetPortValues (juce::String& manifest)
{
    using namespace vorl::params;
    if (manifest.contains ("pset:value"))
        return juce::Result::ok();

    // The wrapper writes one block per program, in program order: its URI,
    // the class, the label (the program's name), then the state.
    const juce::String presetClass = "\ta pset:Preset ;\n";
    const juce::String labelHead = "\trdfs:label \"";
    const juce::String state = "\tstate:state [";
    juce::String written;
    int from = 0;
    std::size_t found = 0;
    for (auto at = manifest.indexOf (presetClass); at >= 0; at = manifest.indexOf (at + 1, presetClass))
    {
        const auto stateAt = manifest.indexOf (at, state);
        if (stateAt < 0 || manifest.substring (at, stateAt).contains ("\n\n"))
            return juce::Result::fail ("a preset has no state");
        const auto labelAt = manifest.indexOf (at, labelHead);
        if (labelAt < 0 || labelAt > stateAt)
            return juce::Result::fail ("a preset has no label");
        const auto name =
            manifest.substring (labelAt + labelHead.length(), manifest.indexOf (labelAt, "\" ;"));
        if (found >= presetCount || name != factoryPresets[found].name)
            return juce::Result::fail ("the presets are not the factory presets in order (\"" + name + "\")");
        const auto& preset = factoryPresets[found++];

        // Only the ports a preset sets: loading one leaves the capture switch
        // and the tempo settings to the session, as the plug-in does.
        juce::StringArray ports;
        for (uint32_t i = 0; i < parameterPortCount; ++i)
            if (presetSets (i))
                ports.add ("[ lv2:symbol \"" + juce::String (table[i].id) + "\" ; pset:value " +
                           floatNumber (presetValue (preset, i)) + " ]");
        written << manifest.substring (from, stateAt) << "\tlv2:port " << ports.joinIntoString (" ,\n\t\t")
                << " ;\n";
        from = stateAt;
    }
    if (found != presetCount)
        return juce::Result::fail ("the manifest holds " + juce::String (found) + " presets, not " +
                                   juce::String (presetCount));
    manifest = written + manifest.substring (from);
    return juce::Result::ok();
}

bool describesParametersAsPorts (const juce::String& ttl)
{
    return ttl.contains ("\t\tlv2:index " + juce::String (firstParameterPort) + " ;\n") &&
           !ttl.contains ("a lv2:Parameter ;");
}

juce::Result describeParametersAsPorts (juce::String& ttl)
{
    if (describesParametersAsPorts (ttl))
        return juce::Result::ok();

    auto text = ttl;
    for (const auto& row : vorl::params::table)
    {
        // Each statement: "plug:<id>" on a line of its own, a blank line after it.
        const auto head = "\nplug:" + juce::String (row.id) + "\n";
        const auto at = text.indexOf (head);
        if (at < 0 || text.indexOf (at + 1, head) >= 0)
            return juce::Result::fail (juce::String (row.id) + ": not described exactly once");
        const auto end = text.indexOf (at + 1, "\n\n");
        text = text.substring (0, at + 1) + (end < 0 ? juce::String() : text.substring (end + 2));
    }
    if (text.contains ("a lv2:Parameter ;"))
        return juce::Result::fail ("describes a parameter the plug-in does not have");

    for (const auto* keyword : {"patch:writable", "patch:readable"})
        if (!removeList (text, keyword))
            return juce::Result::fail (juce::String ("no single ") + keyword + " list");

    // The port list ends after the MIDI port.
    const auto midiAt = text.indexOf ("\t\tlv2:index " + juce::String (midiPortIndex) + " ;\n");
    const auto listEnd = midiAt < 0 ? -1 : text.indexOf (midiAt, "\t] ;\n");
    if (listEnd < 0 || text.contains ("\t\tlv2:index " + juce::String (firstParameterPort) + " ;\n"))
        return juce::Result::fail ("the MIDI port is not the last port");

    juce::String ports;
    for (uint32_t i = 0; i < parameterPortCount; ++i)
        ports << portFor (firstParameterPort + i, vorl::params::table[i]);
    ttl = text.substring (0, listEnd) + ports + text.substring (listEnd);
    return juce::Result::ok();
}

} // namespace vorl::lv2
