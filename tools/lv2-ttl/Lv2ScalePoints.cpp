/*
 * Builds a table of parameters from a processor, then holds a Turtle text against that table and
 * corrects the values of its menu entries. Each parameter's statement is cut out, parsed with
 * regular expressions, compared with the table, edited, then parsed and compared again under a
 * stricter rule. The table has to be filled before the text is rewritten. Errors travel up as
 * juce::Result, gaining the parameter's identifier on the way, and the caller's text is assigned
 * only after every statement has passed.
 */
#include "Lv2ScalePoints.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace vorl::lv2
{
namespace
{
// The wrapper writes scale points for discrete parameters with fewer steps.
constexpr int wrapperStepLimit = 1000;

juce::Result fail (const juce::String& message)
{
    return juce::Result::fail (message);
}

// The wrapper prints six significant digits (0.142857 for 1/7).
bool sameNumber (double a, double b)
{
    // The tolerance is absolute up to a magnitude of 1 and relative above it: 0.00001 around 0.5,
    // but 0.2 around 20000.
    return std::abs (a - b) <= 1.0e-5 * std::max (1.0, std::abs (b));
}

// A number as Turtle writes it; nothing when the text is anything else.
std::optional<double> parseNumber (const std::string& text)
{
    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);
    // The regular expressions let through any run of digits, signs, dots and e, such as "1.2.3".
    // strtod stops early there, so end falls short of the text's end and the value is refused. A
    // number too large for a double becomes infinite and is refused as well.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

std::string formatValue (float value)
{
    // Whole values are written without a decimal point, so entry 2 becomes "2". The bound keeps
    // the cast to long long within range.
    if (value == std::floor (value) && std::abs (value) < 1.0e9f)
        return std::to_string ((long long) value);
    return juce::String (value).toStdString();
}

// What one parameter's statement in dsp.ttl says.
struct Listed
{
    // One scale point as parsed, with the place of its number kept so that rewriteStatement can
    // replace just those characters.
    struct Point
    {
        std::string label;
        double value;
        size_t valueAt, valueLength; // where the value is written, within the statement
    };

    std::vector<Point> points;
    bool enumeration = false, toggled = false;
};

// Looks at the first occurrence of the predicate only. The comparison is tolerant because the
// listed number has been rounded to the wrapper's printed digits.
juce::Result readNumber (const std::string& statement, const char* predicate, float expected)
{
    static const std::string number = "([-+0-9.eE]+)";
    std::smatch match;
    if (!std::regex_search (statement, match,
                            std::regex (std::string ("\\blv2:") + predicate + "\\s+" + number)))
        return fail (juce::String ("no lv2:") + predicate);
    const auto listed = parseNumber (match[1].str());
    if (!listed.has_value())
        return fail (juce::String ("lv2:") + predicate + " is not a number");
    if (!sameNumber (*listed, expected))
        return fail (juce::String ("lv2:") + predicate + " is " + match[1].str() + ", the parameter's is " +
                     juce::String (expected));
    return juce::Result::ok();
}

// Adds to `listed` without clearing it, so callers pass a fresh one. The positions it stores hold
// only until the statement is edited.
juce::Result readStatement (const std::string& statement, const Parameter& parameter, Listed& listed)
{
    if (statement.find ("\ta lv2:Parameter ;") == std::string::npos)
        return fail ("not described as an lv2:Parameter");

    for (const auto& [predicate, expected] :
         {std::pair{"minimum", parameter.minimum}, std::pair{"maximum", parameter.maximum},
          std::pair{"default", parameter.defaultValue}})
        if (auto result = readNumber (statement, predicate, expected); result.failed())
            return result;

    static const std::regex properties ("\\blv2:portProperty\\s+([^;]*);");
    // A statement may hold several portProperty lists, so a flag counts as set once any of them
    // names it.
    for (auto it = std::sregex_iterator (statement.begin(), statement.end(), properties);
         it != std::sregex_iterator(); ++it)
    {
        const auto list = (*it)[1].str();
        listed.enumeration = listed.enumeration || list.find ("lv2:enumeration") != std::string::npos;
        listed.toggled = listed.toggled || list.find ("lv2:toggled") != std::string::npos;
    }

    // Labels with a quote or a backslash do not match this pattern. Such a point is skipped here,
    // and the count of labels below then makes the statement fail.
    static const std::regex point (
        "\\[\\s*rdfs:label\\s+\"([^\"\\\\]*)\"\\s*;\\s*rdf:value\\s+([-+0-9.eE]+)\\s*;\\s*\\]");
    for (auto it = std::sregex_iterator (statement.begin(), statement.end(), point);
         it != std::sregex_iterator(); ++it)
    {
        const auto value = parseNumber ((*it)[2].str());
        if (!value.has_value())
            return fail ("a scale point value that is not a number");
        // Positions count from the start of the whole statement, not from the previous match, so
        // they can be used directly for replacing.
        listed.points.push_back (
            {(*it)[1].str(), *value, (size_t) it->position (2), (size_t) it->length (2)});
    }

    // Every scale point must have been understood.
    size_t mentioned = 0;
    for (auto at = statement.find ("rdfs:label"); at != std::string::npos;
         at = statement.find ("rdfs:label", at + 1))
        ++mentioned;
    // A menu of three entries must mention rdfs:label four times, a continuous parameter once.
    if (mentioned != listed.points.size() + 1) // the parameter's own label besides its points
        return fail ("scale points in an unexpected form");
    return juce::Result::ok();
}

// `wrapperValuesAllowed`: an entry may also sit at the wrapper's normalised
// value i / (n - 1) instead of its own.
juce::Result check (const Listed& listed, const Parameter& parameter, bool wrapperValuesAllowed)
{
    if (listed.toggled != parameter.toggle)
        return fail (parameter.toggle ? "a switch not marked lv2:toggled" : "marked lv2:toggled");

    // No entries means a continuous parameter; switches have two entries and go through the menu
    // checks below.
    if (parameter.entries.empty())
    {
        if (!listed.points.empty() || listed.enumeration)
            return fail ("a continuous parameter listed with scale points");
        return juce::Result::ok();
    }

    if (!listed.enumeration)
        return fail ("a menu not marked lv2:enumeration");
    if (listed.points.size() != parameter.entries.size())
        return fail ("lists " + juce::String ((int) listed.points.size()) + " scale points for " +
                     juce::String ((int) parameter.entries.size()) + " entries");

    // With three entries the divisor is 2 and the wrapper's values are 0, 0.5 and 1. A single
    // entry gives 0 / 0, which compares equal to nothing, so only its own value passes.
    const auto lastIndex = (double) parameter.entries.size() - 1.0;
    for (size_t i = 0; i < listed.points.size(); ++i)
    {
        const auto& point = listed.points[i];
        const auto& entry = parameter.entries[i];
        if (juce::String::fromUTF8 (point.label.c_str()) != entry.label)
            return fail ("scale point " + juce::String ((int) i) + " is \"" + point.label +
                         "\", the entry is \"" + entry.label + "\"");
        const bool atOwnValue = sameNumber (point.value, entry.value);
        // The index settles what a value means: in a menu of three, 1 is the own value of entry 1
        // and also the wrapper's value for entry 2. Accepting either lets a statement that is
        // already rewritten pass again.
        const bool atWrapperValue = wrapperValuesAllowed && sameNumber (point.value, (double) i / lastIndex);
        if (!atOwnValue && !atWrapperValue)
            return fail ("\"" + entry.label + "\" is listed at " + juce::String (point.value) +
                         ", expected " + juce::String (entry.value));
    }

    // A host draws the menu inside the declared range and starts it at the default.
    const auto isEntry = [&] (float v)
    {
        // Exact comparison, since these numbers come from the parameter table and not from printed
        // text.
        return std::any_of (parameter.entries.begin(), parameter.entries.end(),
                            [v] (const Entry& e) { return e.value == v; });
    };
    if (parameter.minimum != parameter.entries.front().value ||
        parameter.maximum != parameter.entries.back().value || !isEntry (parameter.defaultValue))
        return fail ("range or default is not that of the entries");
    return juce::Result::ok();
}

// May leave `statement` edited when the last check fails; the caller passes a copy and drops it on
// failure.
juce::Result rewriteStatement (std::string& statement, const Parameter& parameter)
{
    Listed listed;
    if (auto result = readStatement (statement, parameter, listed); result.failed())
        return result;
    if (auto result = check (listed, parameter, true); result.failed())
        return result;

    // From the back, so that the earlier positions stay valid.
    for (size_t i = listed.points.size(); i-- > 0;)
        statement.replace (listed.points[i].valueAt, listed.points[i].valueLength,
                           formatValue (parameter.entries[i].value));

    // The edited text is parsed from scratch, and now only the entries' own values are accepted,
    // so a misplaced replacement ends in an error.
    Listed rewritten;
    if (auto result = readStatement (statement, parameter, rewritten); result.failed())
        return result;
    return check (rewritten, parameter, false);
}

size_t count (const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++n;
    return n;
}
} // namespace

// Clears `parameters` first. After a failure it holds just the parameters handled before the
// failing one, so the result has to be checked before the table is used.
juce::Result describeParameters (juce::AudioProcessor& processor, std::vector<Parameter>& parameters)
{
    parameters.clear();
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            return fail ("parameter \"" + p->getName (100) + "\" has no identifier and range");

        Parameter parameter;
        parameter.id = ranged->getParameterID();
        parameter.minimum = ranged->getNormalisableRange().start;
        parameter.maximum = ranged->getNormalisableRange().end;
        // getDefaultValue is normalised, while the table and the Turtle text use the parameter's
        // own range.
        parameter.defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            // An entry's value is its index, so three choices sit at 0, 1 and 2.
            for (int i = 0; i < choice->choices.size(); ++i)
                parameter.entries.push_back ({choice->choices[i], (float) i});
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
        {
            parameter.toggle = true;
            // The entry for 0 comes first, as the check expects the minimum at the front and the
            // maximum at the back.
            parameter.entries = {{p->getText (0.0f, 1024), 0.0f}, {p->getText (1.0f, 1024), 1.0f}};
        }
        else if (p->isDiscrete() && p->getNumSteps() >= 2 && p->getNumSteps() < wrapperStepLimit)
        {
            return fail (parameter.id +
                         ": the wrapper lists its steps, but it is neither a choice nor a switch");
        }

        // The wrapper hands a received value v to the parameter as convertTo0to1 (v).
        for (const auto& entry : parameter.entries)
            if (ranged->convertFrom0to1 (ranged->convertTo0to1 (entry.value)) != entry.value)
                return fail (parameter.id + ": \"" + entry.label + "\" would not arrive as itself");

        parameters.push_back (std::move (parameter));
    }
    return juce::Result::ok();
}

juce::Result rewriteScalePoints (juce::String& ttl, const std::vector<Parameter>& parameters)
{
    auto text = ttl.toStdString();

    // Catches a statement for a parameter the table does not have, which the loop below would not
    // notice because it looks up known identifiers only.
    const auto described = count (text, "\ta lv2:Parameter ;");
    if (described != parameters.size())
        return fail ("describes " + juce::String ((int) described) + " parameters, the plug-in has " +
                     juce::String ((int) parameters.size()));

    for (const auto& parameter : parameters)
    {
        // The wrapper writes each parameter as "plug:<id>" on a line of its
        // own, properties one per line, and a blank line after the statement.
        const auto head = "\nplug:" + parameter.id.toStdString() + "\n";
        // The line breaks on both sides keep an identifier from matching a longer one that starts
        // the same way, or a mention in the middle of a line.
        const auto at = text.find (head);
        if (at == std::string::npos || text.find (head, at + 1) != std::string::npos)
            return fail (parameter.id + ": not described exactly once");
        // Skips the line break that head starts with. If no blank line follows, find returns npos
        // and the statement runs to the end of the text.
        const auto begin = at + 1;
        const auto end = std::min (text.find ("\n\n", begin), text.size());

        auto statement = text.substr (begin, end - begin);
        if (auto result = rewriteStatement (statement, parameter); result.failed())
            return fail (parameter.id + ": " + result.getErrorMessage());
        // The next parameter is searched for afresh, so a change in length here does no harm.
        text.replace (begin, end - begin, statement);
    }

    // Reached only when all parameters have passed; every earlier return leaves the caller's text
    // untouched.
    ttl = juce::String::fromUTF8 (text.data(), (int) text.size());
    return juce::Result::ok();
}

} // namespace vorl::lv2
