#include "plugin/StateSafety.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vorl::state
{
namespace
{

// JUCE's number parser sums an exponent's digits in an int, which overflows
// past nine digits (leading zeros aside). A saved state's numbers have
// exponents of at most three digits.
bool hasOverlongExponent (std::string_view text)
{
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != 'e' && text[i] != 'E')
            continue;
        auto j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        while (j < text.size() && text[j] == '0')
            ++j;
        std::size_t digits = 0;
        for (; j < text.size() && isDigit (text[j]); ++j)
            ++digits;
        if (digits > 9)
            return true;
    }
    return false;
}

// UTF-8 as the standard defines it. JUCE's own check lets overlong forms
// through (0xC0 0xB2 for '2'), and one inside an element's name made a
// state load one value and its save load back another (found by fuzzing).
bool isStrictUtf8 (std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        std::size_t length = 1;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the first continuation byte
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            const auto c = static_cast<unsigned char> (text[i + k]);
            const bool fits = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xbf);
            if (!fits)
                return false;
        }
        i += length;
    }
    return true;
}

// JUCE's parser reads a hexadecimal character reference up to its ';' and
// then steps over whatever stopped it: where that is the end of the text, it
// reads on past the buffer. Saved states close every reference, so one that
// is not closed marks a damaged state.
bool hasUnclosedCharacterReference (std::string_view text)
{
    text = text.substr (0, text.find ('\0'));
    for (auto i = text.find ("&#"); i != std::string_view::npos; i = text.find ("&#", i + 1))
    {
        auto j = i + 2;
        const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
        if (hex)
            ++j;
        while (j < text.size() &&
               (hex ? std::isxdigit ((unsigned char) text[j]) : std::isdigit ((unsigned char) text[j])))
            ++j;
        if (j >= text.size() || text[j] != ';')
            return true;
    }
    return false;
}

// A processing instruction followed by text inside an element makes JUCE's
// parser loop for ever (found by fuzzing: <VORL_STATE><?p?>x</VORL_STATE>).
// A saved state never holds one after the declaration: the root element is
// the first '<' that starts neither a declaration nor a comment.
bool hasInstructionAfterRoot (std::string_view text)
{
    for (std::size_t i = text.find ('<'); i != std::string_view::npos; i = text.find ('<', i + 1))
        if (i + 1 < text.size() && text[i + 1] != '?' && text[i + 1] != '!')
            return text.find ("<?", i) != std::string_view::npos;
    return false;
}

// A subset of the characters JUCE's parser takes into a name, and of those it
// skips as white space: where this pass finds a name or a gap, so does the
// parser, and anything else inside a tag is refused.
bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A read position in the text that never passes its end.
struct Cursor
{
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    char peek (std::size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }
    bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }
    void skipSpace()
    {
        while (isSpace (peek()))
            ++pos;
    }
    void skipName()
    {
        while (isNameChar (peek()))
            ++pos;
    }

    // Moves past `opening` and then past the next `closing`; false when the
    // text ends first.
    bool skipSection (std::string_view opening, std::string_view closing)
    {
        const auto end = text.find (closing, pos + opening.size());
        if (end == std::string_view::npos)
            return false;
        pos = end + closing.size();
        return true;
    }

    // Moves past a reference at '&'. Without a DOCTYPE, JUCE knows only the
    // five predefined entities and character references; any other '&'
    // makes it take the text up to the next ';' as a name, and parse a name
    // that starts with '<' as markup, which this pass would not see as such.
    bool skipReference()
    {
        const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
        const auto isHexDigit = [&] (char c)
        { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
        if (peek (1) == '#')
        {
            const bool hex = peek (2) == 'x' || peek (2) == 'X';
            auto end = pos + (hex ? 3 : 2);
            const auto digitsStart = end;
            while (end < text.size() && (hex ? isHexDigit (text[end]) : isDigit (text[end])))
                ++end;
            if (end == digitsStart || end >= text.size() || text[end] != ';')
                return false;
            pos = end + 1;
            return true;
        }
        for (std::string_view name : {"amp;", "lt;", "gt;", "quot;", "apos;"})
        {
            const auto candidate = text.substr (pos + 1, name.size());
            const bool same =
                candidate.size() == name.size() &&
                std::equal (name.begin(), name.end(), candidate.begin(),
                            [] (char a, char b) { return a == std::tolower ((unsigned char) b); });
            if (same)
            {
                pos += 1 + name.size();
                return true;
            }
        }
        return false;
    }
};

} // namespace

std::optional<std::string> checkMarkup (std::string_view text, const Bounds& bounds)
{
    // The parser reads the text up to its first zero.
    Cursor at{text.substr (0, text.find ('\0'))};

    // Before the root: white space, the declaration, processing instructions
    // and comments, as the parser skips them.
    for (;;)
    {
        at.skipSpace();
        if (at.atEnd())
            return "it holds no element";
        if (at.startsWith ("<!--"))
        {
            if (!at.skipSection ("<!--", "-->"))
                return "it ends inside a comment";
        }
        else if (at.startsWith ("<?"))
        {
            if (!at.skipSection ("<?", "?>"))
                return "it ends inside its declaration";
        }
        else if (at.peek() == '<' && isNameChar (at.peek (1)))
            break;
        else
            return "it holds a DOCTYPE or text before its root";
    }

    int depth = 0;
    for (;;)
    {
        if (at.atEnd())
            return "it ends inside an element";
        if (at.peek() == '&')
        {
            if (!at.skipReference())
                return "it holds an unknown entity";
            continue;
        }
        if (at.peek() != '<')
        {
            ++at.pos; // text
            continue;
        }
        if (at.startsWith ("<!--"))
        {
            if (!at.skipSection ("<!--", "-->"))
                return "it ends inside a comment";
            continue;
        }
        if (at.startsWith ("<![CDATA["))
        {
            if (!at.skipSection ("<![CDATA[", "]]>"))
                return "it ends inside a CDATA section";
            continue;
        }
        if (at.startsWith ("</"))
        {
            at.pos += 2;
            at.skipName();
            at.skipSpace();
            if (at.peek() != '>')
                return "it holds a malformed closing tag";
            ++at.pos;
            if (--depth == 0)
                return std::nullopt; // the parser reads no further than the root's end
            continue;
        }
        if (!isNameChar (at.peek (1)))
            return "it holds markup other than elements, comments and CDATA inside its root";

        // An element's opening tag and its attributes.
        if (++depth > bounds.depth)
            return "its elements nest more than " + std::to_string (bounds.depth) + " deep";
        ++at.pos;
        at.skipName();
        int attributes = 0;
        for (;;)
        {
            at.skipSpace();
            if (at.startsWith ("/>"))
            {
                at.pos += 2;
                --depth;
                break;
            }
            if (at.peek() == '>')
            {
                ++at.pos;
                break;
            }
            if (!isNameChar (at.peek()))
                return "it holds a malformed tag";
            at.skipName();
            at.skipSpace();
            if (at.peek() != '=')
                return "it holds an attribute without a value";
            ++at.pos;
            at.skipSpace();
            const char quote = at.peek();
            if (quote != '"' && quote != '\'')
                return "it holds an attribute value without quotes";
            for (++at.pos; at.peek() != quote;)
            {
                if (at.atEnd())
                    return "it ends inside an attribute value";
                if (at.peek() != '&')
                    ++at.pos;
                else if (!at.skipReference())
                    return "it holds an unknown entity";
            }
            ++at.pos;
            if (++attributes > bounds.attributesPerElement)
                return "an element has more than " + std::to_string (bounds.attributesPerElement) +
                       " attributes";
        }
        if (depth == 0)
            return std::nullopt; // an empty root
    }
}

std::optional<std::string> checkBeforeParsing (const void* data, int sizeInBytes, const Bounds& bounds)
{
    if (sizeInBytes > 0 && (std::size_t) sizeInBytes > bounds.bytes)
        return "it is " + std::to_string (sizeInBytes) + " bytes, more than " + std::to_string (bounds.bytes);
    if (data == nullptr || sizeInBytes <= 8)
        return std::nullopt; // too short: getXmlFromBinary refuses it by itself
    const auto* bytes = static_cast<const char*> (data);
    const auto announced = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (announced <= 0)
        return std::nullopt;

    // The parser steps over UTF-8 lead bytes without checking what follows,
    // so malformed text can make it read past the end of its buffer.
    const std::string_view text (bytes + 8, (std::size_t) std::min (sizeInBytes - 8, announced));
    if (!isStrictUtf8 (text))
        return "it is not valid UTF-8";
    if (hasUnclosedCharacterReference (text))
        return "it holds an unclosed character reference";
    if (hasInstructionAfterRoot (text))
        return "it holds a processing instruction after its root";
    return checkMarkup (text, bounds);
}

std::optional<std::string> checkParsed (const juce::XmlElement& root)
{
    // XML forbids repeating an attribute, but JUCE's parser keeps both
    // copies, and the parameter tree and the saved text then disagree on
    // which one counts: the value loaded is not the value saved. Each
    // element's attributes are read as the tree will hold them (a "base64:"
    // name loses its prefix), in one walk along JUCE's attribute list: asking
    // the element for attribute i walks that list from its start.
    juce::NamedValueSet properties;
    std::vector<juce::String> names;
    std::vector<const juce::XmlElement*> pending{&root};
    while (!pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        properties.setFromXmlAttributes (*element);
        names.clear();
        for (int i = 0; i < properties.size(); ++i)
        {
            // Checked once entities are decoded (1&#101;12345678901).
            if (hasOverlongExponent (properties.getValueAt (i).toString().toRawUTF8()))
                return "it holds a number with an exponent of more than nine digits";
            names.push_back (properties.getName (i).toString());
        }
        std::sort (names.begin(), names.end());
        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return "an element repeats an attribute";
        for (auto* child : element->getChildIterator())
            pending.push_back (child);
    }
    return std::nullopt;
}

void LoadReport::refused (const std::string& reason)
{
    const auto text = "Saved state not loaded: " + juce::String (reason);
    juce::Logger::writeToLog ("Tessaray VORL: " + text);
    const juce::ScopedLock hold (lock);
    message = text;
}

void LoadReport::loaded()
{
    const juce::ScopedLock hold (lock);
    message.clear();
}

juce::String LoadReport::text() const
{
    const juce::ScopedLock hold (lock);
    return message;
}

} // namespace vorl::state
