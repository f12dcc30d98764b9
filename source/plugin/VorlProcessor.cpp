#include "plugin/VorlProcessor.h"

#include "engine/LoopRules.h"

#include "editor/VorlEditor.h"
#include "plugin/PluginState.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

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

// Text that JUCE's XML parser cannot be trusted with, refused before
// parsing. The parser steps over UTF-8 lead bytes without checking what
// follows, so malformed text can make it read past the end of its buffer.
// And a processing instruction followed by text inside an element makes it
// loop for ever (found by fuzzing: <VORL_STATE><?p?>x</VORL_STATE>). A saved
// state never holds either; only a declaration may come before the root, and
// the text must be strict UTF-8 with every character reference closed.
bool isSafeToParse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true; // too short: getXmlFromBinary refuses it by itself
    const auto* bytes = static_cast<const char*> (data);
    const auto announced = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (announced <= 0)
        return true;

    const std::string_view text (bytes + 8, (std::size_t) std::min (sizeInBytes - 8, announced));
    if (!isStrictUtf8 (text) || hasUnclosedCharacterReference (text))
        return false;

    // The root element is the first '<' that starts neither a declaration
    // nor a comment.
    for (std::size_t i = text.find ('<'); i != std::string_view::npos; i = text.find ('<', i + 1))
        if (i + 1 < text.size() && text[i + 1] != '?' && text[i + 1] != '!')
            return text.find ("<?", i) == std::string_view::npos;
    return true;
}

// Attributes that would not load as they were saved, checked once entities
// are decoded. XML forbids repeating an attribute, but JUCE's parser keeps
// both copies, and the parameter tree and the saved text then disagree on
// which one counts: the value loaded is not the value saved. And a number
// with an overlong exponent overflows JUCE's number parser.
bool hasUnloadableAttribute (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto value = element.getAttributeValue (i).toStdString();
        if (hasOverlongExponent (value))
            return true;
        for (int j = i + 1; j < element.getNumAttributes(); ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;
    }
    for (auto* child : element.getChildIterator())
        if (hasUnloadableAttribute (*child))
            return true;
    return false;
}

} // namespace

VorlProcessor::VorlProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "VORL_STATE", layout())
{
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = parameters.getRawParameterValue (vorl::params::table[i].id);
}

VorlProcessor::~VorlProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout VorlProcessor::layout()
{
    return vorl::params::createLayout();
}

const juce::String VorlProcessor::getName() const
{
    return "Tessaray VORL";
}

void VorlProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate);
    resetRequested.store (true);
    announceValuesToHost();
}

// An LV2 host learns a property's value only from the plug-in's patch:Set
// messages, which JUCE's wrapper sends when a value changes; a host that
// never asks (Ardour) would show every control at 0. Once activated and after
// every state load, each value is reported as a change, which the wrapper
// sends in its next run.
void VorlProcessor::announceValuesToHost()
{
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void VorlProcessor::releaseResources() {}

std::optional<juce::AudioPlayHead::PositionInfo> VorlProcessor::hostPosition() const
{
    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
            return *position;
    return std::nullopt;
}

void VorlProcessor::followTransport (const std::optional<juce::AudioPlayHead::PositionInfo>& position,
                                     int numSamples)
{
    // A block without a report (JUCE's LV2 wrapper has one only when the
    // host sent a position) continues the timeline of the last one.
    if (!position.has_value())
    {
        if (nextHostFrame.has_value())
            *nextHostFrame += numSamples;
        return;
    }

    const auto frame = position->getTimeInSamples();
    if (!position->getIsPlaying() || !frame.hasValue())
    {
        nextHostFrame.reset();
        return;
    }

    // The transport has just started, or jumped: line the engine's own
    // timing up with the host's, so that a bounce does not depend on how
    // long the plug-in ran before.
    if (nextHostFrame != *frame)
        engine.alignToTimeline (*frame);
    nextHostFrame = *frame + numSamples;
}

vorl::Settings VorlProcessor::makeSettings (const Values& v, std::optional<double> hostBpm)
{
    using namespace vorl::params;
    vorl::Settings s;
    fillSettings (s, v);
    s.capture = isOn (v[capture]);

    double bpm = (double) v[tempo];
    if (isOn (v[host]) && hostBpm.has_value())
        bpm = *hostBpm;
    s.bpm = vorl::limitTempo (bpm);
    return s;
}

void VorlProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() == 0)
        return;

    if (resetRequested.exchange (false))
    {
        engine.reset();
        captureHoldOff.hold();
        midiCapture.releaseAll();
        nextHostFrame.reset(); // the reset engine lines up again at the next playing block
    }

    Values values{};
    for (size_t i = 0; i < raw.size(); ++i)
        values[i] = raw[i]->load();

    // JUCE's LV2 wrapper forgets the position every block and some hosts
    // (Ardour) send one only now and then, so a block without a tempo keeps
    // the last one reported. It is read even while `host` is off, so turning
    // `host` on follows the host's current tempo at once. Nothing but a
    // newer report replaces it: a new prepareToPlay or a state load leaves
    // the host's tempo as it was, and it is never saved.
    const auto position = hostPosition();
    if (position.has_value())
        if (const auto reported = position->getBpm())
            lastHostBpm = *reported;

    std::optional<double> hostBpm;
    if (vorl::params::isOn (values[vorl::params::host]))
        hostBpm = lastHostBpm;

    auto settings = makeSettings (values, hostBpm);
    // A switch left on across a reset or a state load waits for a fresh press.
    settings.capture = captureHoldOff.gate (settings.capture);

    if (midiReleaseRequested.exchange (false))
        midiCapture.releaseAll();
    followTransport (position, buffer.getNumSamples());

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : left;
    const int numSamples = buffer.getNumSamples();

    // The block runs in pieces split at the messages that move the capture,
    // so a note captures at its own sample. Without such messages and
    // without a held note, the block runs whole, as it always has.
    int done = 0;
    bool recapture = false;
    const auto runPiece = [&] (int end)
    {
        auto piece = settings;
        piece.capture = settings.capture || midiCapture.holdsGate();
        if (const auto choice = midiCapture.startChoice())
            piece.startBeats = vorl::params::beatsFromIndex ((float) *choice);
        piece.recapture = std::exchange (recapture, false);
        engine.process (left + done, right + done, end - done, piece);
        done = end;
    };
    for (const auto event : midi)
    {
        const auto message = event.getMessage();
        if (!MidiCapture::concernsCapture (message))
            continue;
        if (const int at = std::clamp (event.samplePosition, 0, numSamples); at > done)
            runPiece (at);
        recapture = midiCapture.handle (message, engine.isLooping) || recapture;
    }
    // The rest of the block. An empty block reaches the engine too, which
    // takes its settings there (a capture among them), as it always has.
    if (numSamples > done || numSamples == 0)
        runPiece (numSamples);
    midiHoldsLoop.store (midiCapture.holdsGate());

    // A caller that prepared us without telling the base class its rate would
    // otherwise publish an infinite length; the engine's own rate stands in.
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : engine.view().sampleRate;
    loopLengthMs.store (engine.isLooping ? (float) ((double) engine.loopLength * 1000.0 / rate) : 0.0f);
    displayBpm.store ((float) settings.bpm);
}

double VorlProcessor::getTailLengthSeconds() const
{
    return std::numeric_limits<double>::infinity();
}
bool VorlProcessor::acceptsMidi() const
{
    return true;
}
bool VorlProcessor::producesMidi() const
{
    return false;
}
juce::AudioProcessorEditor* VorlProcessor::createEditor()
{
    return new VorlEditor (*this);
}
bool VorlProcessor::hasEditor() const
{
    return true;
}
int VorlProcessor::getNumPrograms()
{
    return 1;
}
int VorlProcessor::getCurrentProgram()
{
    return 0;
}
void VorlProcessor::setCurrentProgram (int) {}
const juce::String VorlProcessor::getProgramName (int)
{
    return "Default";
}
void VorlProcessor::changeProgramName (int, const juce::String&) {}

void VorlProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = vorl::state::prepareForSaving (parameters.copyState(), uiScale.load());
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VorlProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (!isSafeToParse (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName ("VORL_STATE") || hasUnloadableAttribute (*xml))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    vorl::state::migrate (state);
    uiScale.store (vorl::state::readUiScale (state));
    parameters.replaceState (state);
    resetRequested.store (true);
    announceValuesToHost();
}

bool VorlProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VorlProcessor();
}
