#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The checks a saved state passes before it may change the processor. A host
// hands over whatever a project file holds, and JUCE's XML parser recurses once
// per nesting level, trusts its input to be valid UTF-8 and has inputs that
// loop for ever, so the text is checked in linear passes before it is parsed,
// and the parsed tree once more before it is applied. Every check answers with
// the reason it refuses the state, which the processor shows the user.
namespace vorl::state
{

// A state today is about 1.3 KB, two levels deep (root and PARAM), with at
// most three attributes on an element. The bounds leave room for presets,
// many more parameters and some grouping, with a wide margin, and keep the
// work of a state within them well under a second: the parser's recursion
// to some kilobytes of stack on any host thread, and JUCE's parsing and
// saving of attributes (which is quadratic in an element's count) short.
struct Bounds
{
    // Five times a bank of a hundred presets of a hundred parameters each
    // (about 400 KB in JUCE's format), 1500 times today's state.
    std::size_t bytes = 2 * 1024 * 1024;
    // Root, bank, preset, group, parameter is five levels.
    int depth = 64;
    // JUCE keeps one parameter per element; even an element holding every
    // parameter of a plug-in ten times this one's size as an attribute fits.
    int attributesPerElement = 256;
};

// Why the text of a saved state is refused before it reaches JUCE's parser,
// or nothing when it may be parsed. Measures the markup in one pass: nesting
// depth and attributes per element, tolerant of the declaration, comments,
// CDATA and quoted '<' and '>', and refusing what a saved state never holds
// (a DOCTYPE, markup inside a tag, unknown entities) so that the parser and
// this pass agree on what is an element.
std::optional<std::string> checkMarkup (std::string_view text, const Bounds& bounds = {});

// The same for a whole blob as a host hands it over: JUCE's binary framing
// around the text. Also refuses text the parser cannot be trusted with
// (malformed UTF-8, an unclosed character reference, a processing
// instruction inside the document).
std::optional<std::string> checkBeforeParsing (const void* data, int sizeInBytes, const Bounds& bounds = {});

// Why a parsed state would not load as it was saved (a repeated property, a
// number JUCE's parser overflows on), or nothing. Linear in the tree's size
// (n log n in the properties of one element).
std::optional<std::string> checkParsed (const juce::XmlElement& root);

// What the last state offered to the processor came to: empty once one
// loads, else why it was refused, for the editor's status line. Written by
// whichever thread the host loads states on, read by the editor.
class LoadReport
{
  public:
    // Records and logs the refusal (hosts and the standalone show JUCE's log).
    void refused (const std::string& reason);
    void loaded();
    juce::String text() const;

  private:
    mutable juce::CriticalSection lock;
    juce::String message;
};

} // namespace vorl::state
