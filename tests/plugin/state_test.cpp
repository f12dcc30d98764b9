/*
 * Pins down the binary form of a saved state, what survives a save and a load, and how loading
 * treats unreadable, cut-short or older states. A test either saves a processor and examines the
 * bytes and the XML in them, or builds a blob, loads it and reads the parameters back. Processors
 * are created inside each test, so no state passes from one test to the next. Besides the
 * parameter values, the checks watch `uiScale`, which travels as an attribute of the root, and
 * `resetRequested`, which is set after a load that was accepted and stays clear after one that was
 * refused.
 */
#include "PluginTestSupport.h"

#include <cstring>

using namespace vorl::test;

namespace
{
// Builds the word byte by byte, so the result depends on neither the machine's byte order nor the
// alignment of the offset: 56 43 32 21 gives 0x21324356. There is no bounds check; the caller
// makes sure that four bytes follow the offset.
std::uint32_t readLE32 (const juce::MemoryBlock& block, size_t offset)
{
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData()) + offset;
    return (std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8) | ((std::uint32_t) bytes[2] << 16) |
           ((std::uint32_t) bytes[3] << 24);
}

// Every PARAM value as the state text carries it, keyed by id.
std::map<juce::String, juce::String> paramValues (const juce::XmlElement& root)
{
    // Assigning through the key lets a later entry replace an earlier one with the same id, which
    // is also how loading settles duplicates. Children without an id share the empty key.
    std::map<juce::String, juce::String> values;
    for (auto* child : root.getChildIterator())
        values[child->getStringAttribute ("id")] = child->getStringAttribute ("value");
    return values;
}

// A processor whose parameters all differ from their defaults.
void setNonDefaults (VorlProcessor& p)
{
    // `capture` is not set here: a save writes it as 0, so with it on a round trip could not give
    // back equal values.
    setParameter (p, "start", 4.0f);
    setParameter (p, "end", 7.0f);
    setParameter (p, "sweep", 12.5f);
    setParameter (p, "mix", 0.4f);
    setParameter (p, "crush", 0.3f);
    setParameter (p, "output", -3.0f);
    setParameter (p, "host", 0.0f);
    setParameter (p, "tempo", 97.0f);
    setParameter (p, "cutoff", 880.0f);
    setParameter (p, "drive", 0.2f);
    setParameter (p, "chorus", 0.3f);
    setParameter (p, "phaser", 0.4f);
    setParameter (p, "delay", 0.5f);
    setParameter (p, "room", 0.6f);
    setParameter (p, "manualMode", 0.0f);
    setParameter (p, "tighten", 40.0f);
    setParameter (p, "decay", 35.0f);
    setParameter (p, "filterMode", 2.0f);
    setParameter (p, "resonance", 0.7f);
    setParameter (p, "roomTime", 3.3f);
    setParameter (p, "roomTone", 0.8f);
    setParameter (p, "tails", 1.0f);
    setParameter (p, "captureMode", 1.0f);
    setParameter (p, "quantize", 3.0f);
    setParameter (p, "driveMode", 1.0f);
}

// Reads in table order, so the arrays of two processors can be compared element by element, and
// exactly.
std::array<float, vorl::params::count> allValues (VorlProcessor& p)
{
    std::array<float, vorl::params::count> v{};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = parameterValue (p, vorl::params::table[i].id);
    return v;
}
} // namespace

TEST (SavedState, ByteLayout)
{
    VorlProcessor p;
    const auto block = save (p);
    // Has to stop the test here, since the sizes below subtract 9 from an unsigned number, which
    // would wrap for a shorter block.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (readLE32 (block, 0), 0x21324356u);
    // The length counts the text alone, without the 8 header bytes and the final zero: a block of
    // 109 bytes stores 100.
    EXPECT_EQ (readLE32 (block, 4), block.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8),
                             block.getSize() - 9);
    EXPECT_FALSE (text.containsChar ('\n')) << "the XML is written on one line";

    auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VORL_STATE");
    EXPECT_EQ (xml->getStringAttribute ("capture"), "0");
    // The scale is held as a float, so the expected value is 0.9f widened to double; the double
    // 0.9 is a different number and would not match.
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("uiScale"), (double) 0.9f);

    const auto values = paramValues (*xml);
    EXPECT_EQ (values.size(), (size_t) vorl::params::count);
    EXPECT_EQ (values.at ("decay").getDoubleValue(), 100.0);
    EXPECT_EQ (values.at ("manualMode").getDoubleValue(), 1.0);
    EXPECT_FLOAT_EQ ((float) values.at ("roomTime").getDoubleValue(), 1.8f);
    for (auto* child : xml->getChildIterator())
        EXPECT_EQ (child->getTagName(), "PARAM");
}

TEST (SavedState, CaptureIsNeverSaved)
{
    VorlProcessor p;
    setParameter (p, "capture", 1.0f);
    auto xml = xmlOf (save (p));
    ASSERT_NE (xml, nullptr);
    // The state carries capture twice, as an attribute of the root and as a PARAM entry, and both
    // must say off.
    EXPECT_EQ (xml->getStringAttribute ("capture"), "0");
    EXPECT_EQ (paramValues (*xml).at ("capture").getDoubleValue(), 0.0);
    EXPECT_EQ (parameterValue (p, "capture"), 1.0f) << "saving leaves the live parameter alone";
}

TEST (SavedState, RoundTripRestoresEveryValue)
{
    VorlProcessor source;
    setNonDefaults (source);
    // Inside the range that loading clamps to, 0.6 to 1.25, so it must come back unchanged.
    source.uiScale.store (1.1f);
    const auto block = save (source);

    VorlProcessor target;
    load (target, block);
    EXPECT_EQ (allValues (target), allValues (source));
    EXPECT_FLOAT_EQ (target.uiScale.load(), 1.1f);
    EXPECT_TRUE (target.resetRequested.load());
    // Holds only if loading keeps the order of the entries and each number prints the same after a
    // trip through text.
    EXPECT_EQ (save (target), block) << "saving again gives the same bytes";
}

TEST (SavedState, UnreadableBlobsChangeNothing)
{
    juce::MemoryBlock valid;
    {
        VorlProcessor other;
        setNonDefaults (other);
        valid = save (other);
    }
    // The length is written as given and not measured from the text, so a case can make the two
    // disagree. The text goes out with its terminating zero.
    auto withMagic = [] (std::uint32_t magic, std::int32_t length, const char* text)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt (length);
        out.write (text, std::strlen (text) + 1);
        return out.getMemoryBlock();
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    // The foreign root is well-formed and holds a usable scale and entry, so its name is the only
    // ground for refusing it.
    std::vector<Case> cases{
        {"empty", {}},
        {"eight bytes", juce::MemoryBlock (valid.getData(), 8)},
        {"wrong magic", withMagic (0x21324357u, 12, "<VORL_STATE/>")},
        {"zero length", withMagic (0x21324356u, 0, "<VORL_STATE/>")},
        {"negative length", withMagic (0x21324356u, -5, "<VORL_STATE/>")},
        {"not XML", withMagic (0x21324356u, 9, "not < xml")},
        {"foreign root",
         blobFromXml ("<OTHER_STATE uiScale=\"1.2\"><PARAM id=\"decay\" value=\"5\"/></OTHER_STATE>")},
        {"plain text", juce::MemoryBlock ("<VORL_STATE/>", 13)},
    };

    for (const auto& c : cases)
    {
        VorlProcessor p;
        // Neither the default 0.9 nor the 1.2 in the foreign state, so both a reset and an
        // accidental load would show.
        p.uiScale.store (0.75f);
        const auto before = allValues (p);
        p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_EQ (allValues (p), before) << c.what;
        EXPECT_FLOAT_EQ (p.uiScale.load(), 0.75f) << c.what;
        EXPECT_FALSE (p.resetRequested.load()) << c.what;
    }
}

TEST (SavedState, TruncatedTextUsesTheBytesPresent)
{
    // A length field longer than the data: the text present is still read.
    juce::MemoryOutputStream out;
    const char* text = "<VORL_STATE uiScale=\"1.0\"><PARAM id=\"decay\" value=\"42\"/></VORL_STATE>";
    out.writeInt (0x21324356);
    out.writeInt (100000);
    out.write (text, std::strlen (text) + 1);
    VorlProcessor p;
    p.setStateInformation (out.getData(), (int) out.getDataSize());
    EXPECT_FLOAT_EQ (parameterValue (p, "decay"), 42.0f);
    EXPECT_TRUE (p.resetRequested.load());
}

TEST (StateMigration, FillsWhatOlderStatesLack)
{
    struct Case
    {
        const char* what;
        const char* xml;
        // Keyed by pointer, so the ids are ordered by address and not by their text. That is
        // enough for walking the map, but a lookup by name could miss.
        std::map<const char*, float> expected;
    };
    // A missing entry does not always load as a new processor's value: manualMode starts at 1 but
    // loads as 0 when absent. Its absence also forces tighten to 0, even over a stored 40, while a
    // state that has manualMode keeps the 40.
    const Case cases[] = {
        {"manual mode missing, tighten present",
         "<VORL_STATE><PARAM id=\"tighten\" value=\"40\"/><PARAM id=\"decay\" value=\"20\"/>"
         "<PARAM id=\"filterMode\" value=\"1\"/><PARAM id=\"resonance\" value=\"0.3\"/>"
         "<PARAM id=\"roomTime\" value=\"2.5\"/><PARAM id=\"roomTone\" value=\"0.1\"/></VORL_STATE>",
         {{"manualMode", 0.0f},
          {"tighten", 0.0f},
          {"decay", 20.0f},
          {"filterMode", 1.0f},
          {"resonance", 0.3f},
          {"roomTime", 2.5f},
          {"roomTone", 0.1f},
          {"tails", 0.0f},
          {"captureMode", 0.0f},
          {"quantize", 0.0f},
          {"driveMode", 0.0f}}},
        {"a state of 0.6, before tails, capture mode, quantize and drive mode",
         "<VORL_STATE><PARAM id=\"mix\" value=\"0.3\"/><PARAM id=\"drive\" value=\"0.6\"/>"
         "<PARAM id=\"roomTone\" value=\"0.2\"/></VORL_STATE>",
         {{"mix", 0.3f},
          {"drive", 0.6f},
          {"roomTone", 0.2f},
          {"tails", 0.0f},
          {"captureMode", 0.0f},
          {"quantize", 0.0f},
          {"driveMode", 0.0f}}},
        {"empty state",
         "<VORL_STATE/>",
         {{"manualMode", 0.0f},
          {"tighten", 0.0f},
          {"decay", 100.0f},
          {"filterMode", 0.0f},
          {"resonance", 0.0f},
          {"roomTime", 1.8f},
          {"roomTone", 0.5f},
          {"mix", 1.0f},
          {"cutoff", 20000.0f},
          {"start", 2.0f},
          {"end", 6.0f},
          {"host", 1.0f}}},
        {"manual mode present keeps tighten",
         "<VORL_STATE><PARAM id=\"manualMode\" value=\"1\"/><PARAM id=\"tighten\" "
         "value=\"40\"/></VORL_STATE>",
         {{"manualMode", 1.0f}, {"tighten", 40.0f}, {"decay", 100.0f}}},
        {"capture stored on loads off",
         "<VORL_STATE capture=\"1\"><PARAM id=\"capture\" value=\"1\"/></VORL_STATE>",
         {{"capture", 0.0f}}},
        {"a later duplicate entry decides",
         "<VORL_STATE><PARAM id=\"mix\" value=\"0.2\"/><PARAM id=\"mix\" value=\"0.7\"/></VORL_STATE>",
         {{"mix", 0.7f}}},
        {"out-of-range values clamp",
         "<VORL_STATE><PARAM id=\"mix\" value=\"7\"/><PARAM id=\"tempo\" value=\"-5\"/></VORL_STATE>",
         {{"mix", 1.0f}, {"tempo", 30.0f}}},
    };

    for (const auto& c : cases)
    {
        VorlProcessor p;
        // Starting away from the defaults exposes a parameter that loading leaves untouched: after
        // the empty state mix must be 1.0, not the 0.4 set here.
        setNonDefaults (p);
        setParameter (p, "capture", 1.0f);
        load (p, blobFromXml (c.xml));
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (parameterValue (p, id), value, 1e-5f) << c.what << ": " << id;
    }
}

TEST (StateMigration, AppendedEntriesAreSavedAgain)
{
    VorlProcessor p;
    load (p, blobFromXml ("<VORL_STATE extra=\"kept\" uiScale=\"2.0\"><PARAM id=\"tighten\" value=\"40\"/>"
                          "<OTHER note=\"x\"/></VORL_STATE>"));
    auto xml = xmlOf (save (p));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("extra"), "kept");
    // The 2.0 was clamped on loading, so the save holds the limit and not the original text.
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("uiScale"), 1.25);
    EXPECT_NE (xml->getChildByName ("OTHER"), nullptr) << "unknown children survive";

    // The old tighten entry first, then the appended manualMode and tighten.
    juce::StringArray tightenValues;
    // Gathers the values in document order. The last one matters, because a later duplicate
    // decides on loading, and it must be the migrated 0 and not the old 40.
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == "tighten")
            tightenValues.add (child->getStringAttribute ("value"));
    EXPECT_GE (tightenValues.size(), 1);
    EXPECT_EQ (tightenValues[tightenValues.size() - 1].getDoubleValue(), 0.0);

    const auto values = paramValues (*xml);
    // A map holds an id at most once, so this proves that an entry is present, not that it is the
    // only one.
    for (const auto& row : vorl::params::table)
        EXPECT_EQ (values.count (row.id), 1u) << row.id << " has an entry after loading";
    EXPECT_EQ (values.at ("manualMode").getDoubleValue(), 0.0);
}

TEST (StateMigration, UiScaleIsClamped)
{
    // Finite numbers clamp to the nearer limit, while a missing or non-finite scale gives the
    // default 0.9; infinity does not become 1.25.
    const struct
    {
        const char* attribute;
        float expected;
    } cases[] = {
        {"uiScale=\"2.0\"", 1.25f}, {"uiScale=\"0.3\"", 0.6f}, {"", 0.9f},
        {"uiScale=\"abc\"", 0.6f}, // reads as 0
        {"uiScale=\"inf\"", 0.9f},  {"uiScale=\"nan\"", 0.9f}, {"uiScale=\"1.1\"", 1.1f},
    };
    for (const auto& c : cases)
    {
        VorlProcessor p;
        // None of the expected results is 1.0, so a load that ignored the scale would fail every
        // case.
        p.uiScale.store (1.0f);
        load (p, blobFromXml (juce::String ("<VORL_STATE ") + c.attribute + "/>"));
        EXPECT_FLOAT_EQ (p.uiScale.load(), c.expected) << c.attribute;
    }
}
