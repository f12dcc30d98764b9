/*
 * Edits Turtle text by matching whole blocks exactly as the wrapper lays them out, tabs and line
 * breaks included. Both blocks and the checks are built from the same small helpers, so searching
 * and writing cannot drift apart. The text is assigned only once every check has passed.
 */
#include "Lv2MidiTurtle.h"

#include "lv2/Lv2MidiPort.h"

namespace vorl::lv2
{
namespace
{
// The closing " ;" and line break keep index 1 from matching inside the line for index 12.
juce::String indexLine (uint32_t index)
{
    return "\t\tlv2:index " + juce::String (index) + " ;\n";
}

juce::String controlPort (bool withMidi)
{
    return juce::String ("\t\tatom:supports\n") + (withMidi ? "\t\t\tmidi:MidiEvent ,\n" : "") +
           "\t\t\tpatch:Message ,\n"
           "\t\t\ttime:Position ;\n"
           "\t\tlv2:designation lv2:control ;\n" +
           indexLine (controlPortIndex) + "\t\tlv2:symbol \"in\" ;\n";
}

juce::String midiPort()
{
    // Opens by closing the port before it and has no closing bracket itself; the list's own "] ;"
    // ends it.
    return "\t] , [\n"
           "\t\ta lv2:InputPort , atom:AtomPort ;\n"
           "\t\tatom:bufferType atom:Sequence ;\n"
           "\t\tatom:supports midi:MidiEvent ;\n" +
           indexLine (midiPortIndex) +
           "\t\tlv2:symbol \"midi_in\" ;\n"
           "\t\tlv2:name \"MIDI In\" ;\n"
           "\t\tlv2:portProperty lv2:connectionOptional ;\n";
}
} // namespace

juce::Result giveMidiItsOwnPort (juce::String& ttl)
{
    if (ttl.contains (controlPort (false)) && ttl.contains (midiPort()))
        return juce::Result::ok();

    const auto control = controlPort (true);
    if (ttl.indexOf (control) < 0 || ttl.indexOf (control) != ttl.lastIndexOf (control))
        return juce::Result::fail ("the control port taking MIDI is not at index " +
                                   juce::String (controlPortIndex));

    // The highest index must be present and the next one absent, which shows that this port is the
    // last.
    const auto lastPort = indexLine (wrapperPortCount - 1);
    const auto lastAt = ttl.indexOf (lastPort);
    if (lastAt < 0 || ttl.contains (indexLine (wrapperPortCount)))
        return juce::Result::fail ("the wrapper does not declare exactly " + juce::String (wrapperPortCount) +
                                   " ports");

    // The port list ends with the statement after the last port.
    const auto listEnd = ttl.indexOf (lastAt, "\t] ;\n");
    if (listEnd < 0)
        return juce::Result::fail ("the port list does not end after port " +
                                   juce::String (wrapperPortCount - 1));

    // Inserted before the control block is replaced, because that replacement shortens the text
    // and listEnd would no longer fit.
    auto rewritten = ttl.substring (0, listEnd) + midiPort() + ttl.substring (listEnd);
    ttl = rewritten.replace (control, controlPort (false));
    return juce::Result::ok();
}

} // namespace vorl::lv2
