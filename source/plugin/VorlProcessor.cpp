#include "plugin/VorlProcessor.h"

#include "editor/VorlEditor.h"
#include "engine/LoopRules.h"
#include "params/FactoryPresets.h"
#include "plugin/PluginState.h"
#include "plugin/StateSafety.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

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
    captureGrid.prepare (sampleRate);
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
    {
        engine.alignToTimeline (*frame);
        captureGrid.restartCount();
    }
    nextHostFrame = *frame + numSamples;
}

// The grid follows the host's musical position while its transport plays;
// otherwise it is counted at the current tempo.
std::optional<double>
VorlProcessor::gridPosition (const std::optional<juce::AudioPlayHead::PositionInfo>& position)
{
    if (position.has_value() && position->getIsPlaying())
        if (const auto beats = position->getPpqPosition())
            return *beats;
    return std::nullopt;
}

// Beats run at the host's own tempo while the grid follows its position,
// even with MANUAL BPM in charge of the loop lengths.
double VorlProcessor::gridTempo (const std::optional<juce::AudioPlayHead::PositionInfo>& position,
                                 double loopTempo)
{
    if (gridPosition (position).has_value())
        if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
            return *bpm;
    return loopTempo;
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
        captureGrid.reset();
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
    const double blockRate = getSampleRate() > 0.0 ? getSampleRate() : engine.view().sampleRate;
    settings.crush = crushGlide.next (settings.crush, buffer.getNumSamples(), blockRate);

    if (midiReleaseRequested.exchange (false))
        midiCapture.releaseAll();
    followTransport (position, buffer.getNumSamples());

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : left;
    const int numSamples = buffer.getNumSamples();

    captureGrid.beginBlock (gridPosition (position), gridTempo (position, settings.bpm),
                            settings.quantizeBeats, numSamples);

    // The block runs in pieces split at the messages that move the capture,
    // so a note captures at its own sample, and at the grid line where an
    // armed change acts. Without these and without a held note, the block
    // runs whole, as it always has.
    int done = 0;
    const auto runPiece = [&] (int end)
    {
        auto piece = settings;
        piece.capture = captureGrid.gate();
        if (const auto choice = midiCapture.startChoice())
            piece.startBeats = vorl::params::beatsFromIndex ((float) *choice);
        piece.recapture = captureGrid.takeRestart();
        // A capture on a grid line: "Last" ends its stretch there and loops
        // from its start, "Next" begins it on the line, which a late press
        // left behind by a few frames.
        if (const auto line = captureGrid.takeLine())
        {
            piece.skipOnsetSearch = true;
            piece.captureLateFrames = *line;
        }
        engine.process (left + done, right + done, end - done, piece);
        done = end;
    };
    const auto runUntil = [&] (int end)
    {
        while (done < end)
        {
            const int next = captureGrid.nextChange (done, end);
            runPiece (next);
            captureGrid.advanceTo (next);
        }
    };
    captureGrid.ask (settings.capture || midiCapture.holdsGate(), 0);
    for (const auto event : midi)
    {
        const auto message = event.getMessage();
        if (!MidiCapture::concernsCapture (message))
            continue;
        const int at = std::clamp (event.samplePosition, 0, numSamples);
        runUntil (at);
        const bool restart = midiCapture.handle (message, engine.isLooping);
        captureGrid.ask (settings.capture || midiCapture.holdsGate(), at);
        if (restart)
            captureGrid.askRestart (at);
    }
    // The rest of the block. An empty block reaches the engine too, which
    // takes its settings there (a capture among them), as it always has.
    runUntil (numSamples);
    if (numSamples == 0)
        runPiece (0);
    captureGrid.endBlock();
    captureArmed.store (captureGrid.captureArmed());
    releaseArmed.store (captureGrid.releaseArmed());
    midiHoldsLoop.store (midiCapture.holdsGate());

    // A caller that prepared us without telling the base class its rate would
    // otherwise publish an infinite length; the engine's own rate stands in.
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : engine.view().sampleRate;
    loopLengthMs.store (engine.isLooping ? (float) ((double) engine.loopLength * 1000.0 / rate) : 0.0f);
    displayBpm.store ((float) settings.bpm);
    tempoFromHost.store (hostBpm.has_value());
    const auto view = engine.view();
    picture.publish (engine, numSamples);
    contractionProgress.store (engine.isLooping && !settings.manualMode
                                   ? (float) std::min (1.0, view.elapsedSamples / view.sweepSamples)
                                   : -1.0f);
    livePassMs.store (view.stage == vorl::Engine::Stage::livePass
                          ? (float) ((double) engine.startLength * 1000.0 / rate)
                          : 0.0f);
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
    return (int) vorl::params::presetCount;
}

// Hosts need a program even before any preset loads: the first, the defaults.
int VorlProcessor::getCurrentProgram()
{
    const auto index = vorl::params::presetIndexOf (presetName().toStdString());
    return index < vorl::params::presetCount ? (int) index : 0;
}

// Sets every parameter a preset sets through the host's path, so hosts record
// the change and the effect chain glides to the new values as it does for
// automation; a playing loop keeps playing.
void VorlProcessor::setCurrentProgram (int index)
{
    using namespace vorl::params;
    if (index < 0 || index >= (int) presetCount)
        return;
    const auto& preset = factoryPresets[index];
    {
        const juce::ScopedLock lock (presetLock);
        loadedPreset = preset.name;
    }
    // Again once every value is in, so a block that ran in between glides too.
    crushGlide.start();
    for (std::size_t i = 0; i < count; ++i)
        if (presetSets (i))
            if (auto* parameter = parameters.getParameter (table[i].id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (presetValue (preset, i)));
    crushGlide.start();
}

const juce::String VorlProcessor::getProgramName (int index)
{
    if (index < 0 || index >= (int) vorl::params::presetCount)
        return {};
    return vorl::params::factoryPresets[index].name;
}

void VorlProcessor::changeProgramName (int, const juce::String&) {}

juce::String VorlProcessor::presetName() const
{
    const juce::ScopedLock lock (presetLock);
    return loadedPreset;
}

bool VorlProcessor::presetModified() const
{
    const auto index = vorl::params::presetIndexOf (presetName().toStdString());
    if (index >= vorl::params::presetCount)
        return false;
    Values values{};
    for (size_t i = 0; i < raw.size(); ++i)
        values[i] = raw[i]->load();
    return !vorl::params::matchesPreset (vorl::params::factoryPresets[index], values);
}

void VorlProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = vorl::state::prepareForSaving (parameters.copyState(), uiScale.load(), presetName());
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VorlProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A state that fails a check changes nothing: parameters, scale and a
    // playing loop stay as they were, and the user is told why.
    if (data == nullptr || sizeInBytes <= 0)
        return; // nothing offered
    if (const auto problem = vorl::state::checkBeforeParsing (data, sizeInBytes))
        return stateReport.refused (*problem);

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName ("VORL_STATE"))
        return stateReport.refused ("it is not a state of this plug-in");
    if (const auto problem = vorl::state::checkParsed (*xml))
        return stateReport.refused (*problem);

    auto state = juce::ValueTree::fromXml (*xml);
    vorl::state::migrate (state);

    uiScale.store (vorl::state::readUiScale (state));
    {
        const juce::ScopedLock lock (presetLock);
        loadedPreset = vorl::state::readPresetName (state);
    }
    parameters.replaceState (state);
    resetRequested.store (true);
    stateReport.loaded();
    announceValuesToHost();
}

juce::String VorlProcessor::stateStatus() const
{
    return stateReport.text();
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
