// The build step that lists the LV2 menu entries at their indices: what it
// reads from the parameter table, how it rewrites the wrapper's dsp.ttl, and
// that it refuses a file laid out otherwise.

#include "Lv2ScalePoints.h"
#include "plugin/VorlProcessor.h"

#include <gtest/gtest.h>

namespace
{
using vorl::lv2::Parameter;

// Three statements as JUCE 7.0.5's wrapper writes them, quirks included.
const juce::String wrapperTtl = "@prefix plug:  <https://example.com/fx:> .\n"
                                "\n"
                                "plug:mode\n"
                                "\ta lv2:Parameter ;\n"
                                "\trdfs:label \"Mode\" ;\n"
                                "\trdfs:range atom:Float ;\n"
                                "\tlv2:default 2 ;\n"
                                "\tlv2:minimum 0 ;\n"
                                "\tlv2:maximum 2\t ;\n"
                                "\tlv2:portProperty lv2:enumeration ;\n"
                                "\tlv2:scalePoint [\n"
                                "\t\trdfs:label \"Low\" ;\n"
                                "\t\trdf:value 0 ;\n"
                                "\t], [\n"
                                "\t\trdfs:label \"High\" ;\n"
                                "\t\trdf:value 0.5 ;\n"
                                "\t], [\n"
                                "\t\trdfs:label \"Band\" ;\n"
                                "\t\trdf:value 1 ;\n"
                                "\t] .\n"
                                "\n"
                                "plug:on\n"
                                "\ta lv2:Parameter ;\n"
                                "\trdfs:label \"On\" ;\n"
                                "\trdfs:range atom:Float ;\n"
                                "\tlv2:default 1 ;\n"
                                "\tlv2:minimum 0 ;\n"
                                "\tlv2:maximum 1\t ;\n"
                                "\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n"
                                "\tlv2:scalePoint [\n"
                                "\t\trdfs:label \"Off\" ;\n"
                                "\t\trdf:value 0 ;\n"
                                "\t], [\n"
                                "\t\trdfs:label \"On\" ;\n"
                                "\t\trdf:value 1 ;\n"
                                "\t] .\n"
                                "\n"
                                "plug:gain\n"
                                "\ta lv2:Parameter ;\n"
                                "\trdfs:label \"Gain dB\" ;\n"
                                "\trdfs:range atom:Float ;\n"
                                "\tlv2:default -6 ;\n"
                                "\tlv2:minimum -24 ;\n"
                                "\tlv2:maximum 6 .\n"
                                "\n"
                                "<https://example.com/fx>\n"
                                "\ta lv2:Plugin .\n";

// What the table says about the three statements above: id, minimum, maximum, default, whether it
// is a toggle, and the menu entries. Entry values are indices here, while the wrapper's text has
// them normalised: "High" is 1 here and 0.5 there. An empty entry list marks a continuous
// parameter.
const std::vector<Parameter> parameters{
    {"mode", 0.0f, 2.0f, 2.0f, false, {{"Low", 0.0f}, {"High", 1.0f}, {"Band", 2.0f}}},
    {"on", 0.0f, 1.0f, 1.0f, true, {{"Off", 0.0f}, {"On", 1.0f}}},
    {"gain", -24.0f, 6.0f, -6.0f, false, {}},
};

TEST (Lv2ScalePoints, ListsEachEntryAtItsIndexAndLeavesTheRestAlone)
{
    // The rewrite changes its argument in place, so the constant is copied first.
    auto ttl = wrapperTtl;
    const auto result = vorl::lv2::rewriteScalePoints (ttl, parameters);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    auto expected = wrapperTtl;
    // Just two values change. In a menu of three, the normalised 0, 0.5 and 1 become 0, 1 and 2,
    // while a menu of two already has 0 and 1 both ways. The labels are part of the search text
    // because the value 1 also occurs under "On".
    expected = expected.replace ("\"High\" ;\n\t\trdf:value 0.5 ;", "\"High\" ;\n\t\trdf:value 1 ;")
                   .replace ("\"Band\" ;\n\t\trdf:value 1 ;", "\"Band\" ;\n\t\trdf:value 2 ;");
    EXPECT_EQ (ttl, expected);

    // Run again on its own output (a relink without a new helper run), nothing changes.
    auto again = ttl;
    // The value 1 is normalised for "Band" but the index for "High", so the step has to accept
    // either form of a menu, judged entry by entry against the table.
    ASSERT_TRUE (vorl::lv2::rewriteScalePoints (again, parameters).wasOk());
    EXPECT_EQ (again, ttl);
}

// Each change makes the file other than the wrapper writes it, or other than
// the parameter table says: the step must stop the build and write nothing.
struct Mismatch
{
    const char* what;
    // Must occur in wrapperTtl exactly, tabs included; the test checks this before replacing it.
    const char* from;
    const char* to;
};

// Each row makes one replacement. The value 0.6 is refused because "High" may be 0.5 or 1 and
// nothing else. The missing entry is cut out together with its separator, so the list still closes
// properly and the entry count is what gives it away. Renaming gain to volume leaves one parameter
// without a statement and adds one the table lacks.
const Mismatch mismatches[] = {
    {"a renamed entry", "\"Band\" ;", "\"Band-pass\" ;"},
    {"a value neither normalised nor the index", "rdf:value 0.5 ;", "rdf:value 0.6 ;"},
    {"a value that is no number", "rdf:value 0.5 ;", "rdf:value 0.5.0 ;"},
    {"entries out of order", "\"Low\" ;\n\t\trdf:value 0 ;", "\"Low\" ;\n\t\trdf:value 1 ;"},
    {"a missing entry", "\t], [\n\t\trdfs:label \"Band\" ;\n\t\trdf:value 1 ;\n", ""},
    {"a scale point in another form", "\t\trdfs:label \"High\" ;\n\t\trdf:value 0.5 ;\n",
     "\t\trdf:value 0.5 ;\n\t\trdfs:label \"High\" ;\n"},
    {"another maximum", "\tlv2:maximum 2\t ;", "\tlv2:maximum 3\t ;"},
    {"another minimum", "\tlv2:minimum -24 ;", "\tlv2:minimum -12 ;"},
    {"another default", "\tlv2:default 2 ;", "\tlv2:default 1 ;"},
    {"no default", "\tlv2:default -6 ;\n", ""},
    {"a switch that is no toggle", "lv2:enumeration , lv2:toggled ;", "lv2:enumeration ;"},
    {"a menu marked as a toggle", "lv2:enumeration ;\n\tlv2:scalePoint [\n\t\trdfs:label \"Low\"",
     "lv2:enumeration , lv2:toggled ;\n\tlv2:scalePoint [\n\t\trdfs:label \"Low\""},
    {"a menu that is not an enumeration", "\tlv2:portProperty lv2:enumeration ;\n", ""},
    {"a continuous parameter with a menu", "\tlv2:maximum 6 .",
     "\tlv2:maximum 6 ;\n\tlv2:scalePoint [\n\t\trdfs:label \"Loud\" ;\n\t\trdf:value 6 ;\n\t] ."},
    {"a parameter missing", "plug:gain\n", "plug:volume\n"},
    {"a parameter described twice", "<https://example.com/fx>\n",
     "plug:gain\n\ta lv2:Parameter ;\n\tlv2:default -6 ;\n\n<https://example.com/fx>\n"},
};

TEST (Lv2ScalePoints, RefusesAFileLaidOutOtherwise)
{
    for (const auto& m : mismatches)
    {
        SCOPED_TRACE (m.what);
        // If a row's text no longer occurs in wrapperTtl, the replacement would do nothing and the
        // file would be accepted. This stops the test with the row's name, instead of leaving a
        // puzzling failure further down.
        ASSERT_TRUE (wrapperTtl.contains (m.from));
        auto ttl = wrapperTtl.replace (m.from, m.to);
        const auto before = ttl;
        const auto result = vorl::lv2::rewriteScalePoints (ttl, parameters);
        EXPECT_TRUE (result.failed());
        // Some rows fail on the last parameter, after the menu of the first has been read and
        // could have been rewritten. The text must still come back unchanged, so no partial result
        // may reach the caller.
        EXPECT_EQ (ttl, before);
    }
}

// The description comes from the processor itself. Every entry it lists must
// select that entry when the wrapper hands it over: the wrapper passes a
// received value v to the parameter as convertTo0to1 (v).
TEST (Lv2ScalePoints, DescribesThePluginsMenusAsTheWrapperReadsThem)
{
    // The real processor is used, so a parameter added or changed in the plug-in reaches this test
    // without a second table of ranges.
    VorlProcessor processor;
    std::vector<Parameter> described;
    const auto result = vorl::lv2::describeParameters (processor, described);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // No parameter may be passed over without notice; the loop below sees just what was described.
    ASSERT_EQ (described.size(), (size_t) processor.getParameters().size());

    struct Menu
    {
        const char* id;
        bool toggle;
        juce::StringArray labels;
    };
    // Any parameter that is not listed here must be described as continuous, so a new menu needs a
    // row. Two entries alone do not make a toggle: captureMode and driveMode have two and are
    // plain menus.
    const Menu menus[] = {
        {"start", false, vorl::params::loopLengthChoices()},
        {"end", false, vorl::params::loopLengthChoices()},
        {"filterMode", false, vorl::params::filterModeChoices()},
        {"capture", true, {"Off", "On"}},
        {"host", true, {"Off", "On"}},
        {"manualMode", true, {"Off", "On"}},
        {"tails", true, {"Off", "On"}},
        {"captureMode", false, {"Last", "Next"}},
        {"quantize", false, {"Off", "1/16", "1/8", "1/4", "1 bar"}},
        {"driveMode", false, {"Classic", "Clean"}},
    };

    for (const auto& d : described)
    {
        SCOPED_TRACE (d.id.toStdString());
        auto& parameter = *processor.parameters.getParameter (d.id);
        // JUCE keeps the default normalised, from 0 to 1. The description holds it in the
        // parameter's own range, so it is converted before comparing.
        EXPECT_EQ (d.defaultValue, parameter.convertFrom0to1 (parameter.getDefaultValue()));
        const auto* menu =
            std::find_if (std::begin (menus), std::end (menus), [&] (const Menu& m) { return d.id == m.id; });
        // Not in the list, so the parameter must have neither entries nor the toggle mark, and the
        // checks on menus are skipped.
        if (menu == std::end (menus))
        {
            EXPECT_TRUE (d.entries.empty());
            EXPECT_FALSE (d.toggle);
            continue;
        }

        EXPECT_EQ (d.toggle, menu->toggle);
        // Asserted rather than expected, because the loop below indexes the entries by the
        // position of the labels.
        ASSERT_EQ (d.entries.size(), (size_t) menu->labels.size());
        EXPECT_EQ (d.minimum, 0.0f);
        // Indices count from zero, so the five entries of quantize give a range of 0 to 4.
        EXPECT_EQ (d.maximum, (float) menu->labels.size() - 1.0f);
        // Runs from the last entry down to the first; for quantize i takes 4, 3, 2, 1 and 0.
        for (int i = menu->labels.size(); --i >= 0;)
        {
            const auto& entry = d.entries[(size_t) i];
            EXPECT_EQ (entry.label, menu->labels[i]);
            EXPECT_EQ (entry.value, (float) i);
            // Takes the wrapper's path for a received value. Entry 3 of quantize goes in as 3, is
            // normalised to 0.75 and must come back as 3. Had the description listed 0.75 itself,
            // that would be normalised a second time and select another entry.
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (entry.value));
            // The raw value is in the parameter's own range, not normalised, so it can be compared
            // with the index directly. Small whole numbers are exact as floats, so no tolerance is
            // needed.
            EXPECT_EQ (processor.parameters.getRawParameterValue (d.id)->load(), (float) i) << entry.label;
        }
    }
}

} // namespace
