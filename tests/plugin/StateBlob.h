#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorl::test
{

// The framework's XML-in-binary framing: magic, text length, text, zero. A
// blob may also end with its text, without the zero.
inline std::vector<char> frame (const std::string& xmlText, bool withZero = true)
{
    const std::uint32_t magic = 0x21324356, length = (std::uint32_t) xmlText.size() + (withZero ? 1 : 0);
    std::vector<char> blob;
    blob.reserve (xmlText.size() + 9);
    for (auto word : {magic, length})
        for (int i = 0; i < 4; ++i)
            blob.push_back ((char) ((word >> (8 * i)) & 0xff));
    blob.insert (blob.end(), xmlText.begin(), xmlText.end());
    if (withZero)
        blob.push_back (0);
    return blob;
}

inline const std::string xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Saved states of hostile shapes. Each holds a mix entry of 0.5, so a state
// that loads moves mix there.
namespace shapes
{
inline const std::string mixEntry = "<PARAM id=\"mix\" value=\"0.5\"/>";

// `levels` elements nested inside the root, closed again.
inline std::string nested (int levels)
{
    std::string text = xmlHeader + "<VORL_STATE uiScale=\"1.2\">" + mixEntry;
    text.reserve (text.size() + (std::size_t) levels * 7 + 20);
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text + "</VORL_STATE>";
}

// One element inside the root with `count` distinct attributes.
inline std::string wide (int count)
{
    std::string text = xmlHeader + "<VORL_STATE uiScale=\"1.2\">" + mixEntry + "<b";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"0\"";
    return text + "/></VORL_STATE>";
}

// A state padded to `bytes` of text with a long attribute value.
inline std::string ofSize (std::size_t bytes)
{
    const std::string head = xmlHeader + "<VORL_STATE uiScale=\"1.2\">" + mixEntry + "<pad v=\"";
    const std::string tail = "\"/></VORL_STATE>";
    return head + std::string (bytes - head.size() - tail.size(), 'x') + tail;
}

// As many elements of `attributes` attributes each, nested `depth` deep in
// runs, as fit in `bytes`: the most work a state within the bounds can ask for.
inline std::string crowded (std::size_t bytes, int depth, int attributes)
{
    std::string element = "<c";
    for (int i = 0; i < attributes; ++i)
        element += " a" + std::to_string (i) + "=\"1e5\"";
    element += ">";
    std::string text = xmlHeader + "<VORL_STATE uiScale=\"1.2\">" + mixEntry;
    const std::string close = "</c>";
    const auto runBytes = (std::size_t) (depth - 1) * (element.size() + close.size());
    while (text.size() + runBytes + 20 < bytes)
    {
        for (int i = 0; i < depth - 1; ++i)
            text += element;
        for (int i = 0; i < depth - 1; ++i)
            text += close;
    }
    return text + "</VORL_STATE>";
}
// As many empty elements as fit in `bytes`: the most children a state
// within the bounds can give the parameter tree to search.
inline std::string manyElements (std::size_t bytes)
{
    std::string text = xmlHeader + "<VORL_STATE uiScale=\"1.2\">" + mixEntry;
    const std::string close = "</VORL_STATE>";
    text.reserve (bytes);
    while (text.size() + 4 + close.size() <= bytes)
        text += "<a/>";
    return text + close;
}
} // namespace shapes

} // namespace vorl::test
