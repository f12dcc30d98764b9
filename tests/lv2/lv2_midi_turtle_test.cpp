// The build step's second rewrite of the wrapper's dsp.ttl: MIDI leaves the
// control port for a port of its own, at the index the bundle's descriptor
// serves.

#include "Lv2MidiTurtle.h"

#include <gtest/gtest.h>

namespace
{
// The tail of the port list as JUCE 7.0.5's wrapper writes it for a stereo
// plug-in that takes MIDI.
juce::String portList (int controlIndex = 4, int lastIndex = 8)
{
    return "\tlv2:port [\n"
           "\t\ta lv2:InputPort , atom:AtomPort ;\n"
           "\t\trsz:minimumSize 9776 ;\n"
           "\t\tatom:bufferType atom:Sequence ;\n"
           "\t\tatom:supports\n"
           "\t\t\tmidi:MidiEvent ,\n"
           "\t\t\tpatch:Message ,\n"
           "\t\t\ttime:Position ;\n"
           "\t\tlv2:designation lv2:control ;\n"
           "\t\tlv2:index " +
           juce::String (controlIndex) +
           " ;\n"
           "\t\tlv2:symbol \"in\" ;\n"
           "\t\tlv2:name \"In\" ;\n"
           "\t] , [\n"
           "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
           "\t\tlv2:designation lv2:enabled ;\n"
           "\t\tlv2:symbol \"enabled\" ;\n"
           "\t\tlv2:index " +
           juce::String (lastIndex) +
           " ;\n"
           "\t] ;\n"
           "\topts:supportedOption\n"
           "\t\tbufs:maxBlockLength .\n";
}

TEST (Lv2MidiTurtle, MidiMovesFromTheControlPortToPortNineAfterTheLastPort)
{
    auto ttl = portList();
    ASSERT_TRUE (vorl::lv2::giveMidiItsOwnPort (ttl).wasOk());

    const auto control =
        ttl.fromFirstOccurrenceOf ("lv2:port [", false, false).upToFirstOccurrenceOf ("] ,", false, false);
    EXPECT_FALSE (control.contains ("midi:MidiEvent"));
    EXPECT_TRUE (control.contains ("time:Position"));
    EXPECT_TRUE (control.contains ("patch:Message"));

    const auto midi = ttl.fromFirstOccurrenceOf ("lv2:symbol \"midi_in\"", true, false);
    const auto midiPort = ttl.substring (ttl.lastIndexOf ("] , ["), ttl.indexOf ("\t] ;\n"));
    EXPECT_TRUE (midiPort.contains ("atom:supports midi:MidiEvent ;"));
    EXPECT_TRUE (midiPort.contains ("lv2:index 9 ;"));
    EXPECT_TRUE (midiPort.contains ("lv2:symbol \"midi_in\" ;"));
    EXPECT_TRUE (midiPort.contains ("lv2:connectionOptional"));
    EXPECT_TRUE (midi.contains ("\t] ;\n\topts:supportedOption"))
        << "the port list must still close after it";
}

TEST (Lv2MidiTurtle, ARewrittenFileIsLeftAsItIs)
{
    auto ttl = portList();
    ASSERT_TRUE (vorl::lv2::giveMidiItsOwnPort (ttl).wasOk());
    const auto once = ttl;
    EXPECT_TRUE (vorl::lv2::giveMidiItsOwnPort (ttl).wasOk());
    EXPECT_EQ (ttl, once);
}

// The descriptor serves fixed indices: a wrapper that lays its ports out
// otherwise must fail the build, not ship a bundle that lies.
TEST (Lv2MidiTurtle, RefusesALayoutTheDescriptorDoesNotServe)
{
    struct Case
    {
        const char* what;
        juce::String ttl;
    };
    const Case cases[] = {
        {"control port elsewhere", portList (5)},
        {"fewer ports", portList (4, 7)},
        {"more ports", portList (4, 8) + "\t\tlv2:index 9 ;\n"},
        {"no MIDI on the control port", portList().replace ("\t\t\tmidi:MidiEvent ,\n", "")},
    };
    for (const auto& c : cases)
    {
        auto ttl = c.ttl;
        EXPECT_TRUE (vorl::lv2::giveMidiItsOwnPort (ttl).failed()) << c.what;
        EXPECT_EQ (ttl, c.ttl) << c.what;
    }
}

} // namespace
