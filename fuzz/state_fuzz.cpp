// Feeds arbitrary bytes to VorlProcessor::setStateInformation, as a damaged
// or hostile project file would. Whatever was loaded, the processor must
// save a state that loads back to the same parameters, keep its scale in
// range and go on producing finite audio.

#include "FuzzInput.h"

#include "plugin/VorlProcessor.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
constexpr double sampleRate = 8000.0; // smallest history: keeps runs fast
constexpr int blockSize = 128;
// One block shows that a loaded state plays finite audio. A quarter of the
// inputs (picked by their length) play eight, long enough at 8 kHz for the
// parameter smoothers to reach the loaded values, and those start from a
// freshly prepared processor; the others from a reset one, which is what a
// state load asks for anyway and skips clearing the history again.
constexpr int shortRun = 1;
constexpr int longRun = 8;

bool isLongRun (std::size_t size)
{
    return (size / 2) % 4 == 0;
}

void checkParametersInRange (VorlProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        const float normalised = param->getValue();
        if (!(normalised >= 0.0f && normalised <= 1.0f))
            vorl::fuzz::fail ("a parameter left its range");
    }
    const float scale = p.uiScale.load();
    if (!(scale >= 0.6f && scale <= 1.25f))
        vorl::fuzz::fail ("uiScale outside 0.6..1.25");
}

void runBlocks (VorlProcessor& p, int numChannels, int numBlocks)
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < numBlocks; ++block)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (0.05 * (block * blockSize + i) + ch));
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            if (!vorl::fuzz::allFinite (buffer.getReadPointer (ch), blockSize))
                vorl::fuzz::fail ("non-finite audio after loading a state");
    }
}

// Building a processor (parameter tree, listeners, timer) costs far more than
// loading a state, so the two processors live across inputs. Before each
// input both go back to what a fresh processor is: a fresh one's parameter
// tree and scale, a freshly prepared engine and the capture held off. The tree is
// replaced whole, so nothing of the previous input remains.
struct Processors
{
    VorlProcessor loaded, reloaded;
    juce::ValueTree freshTree;
    float freshUiScale = 0.0f;
    juce::MemoryBlock freshSaved;
    // Whether `loaded` saved exactly the fresh state after the last input:
    // its tree then is the fresh tree, and only the rest needs restoring.
    bool loadedTreeIsFresh = false;

    Processors()
    {
        VorlProcessor fresh;
        freshTree = fresh.parameters.copyState();
        freshUiScale = fresh.uiScale.load();
        fresh.getStateInformation (freshSaved);

        // Reuse is only sound if that really gives back a fresh processor.
        for (auto* p : {&loaded, &reloaded})
        {
            for (auto* param : p->getParameters())
                param->setValueNotifyingHost (1.0f - param->getValue());
            p->uiScale.store (1.2f);
            makeFresh (*p);
            for (int i = 0; i < fresh.getParameters().size(); ++i)
                if (fresh.getParameters()[i]->getValue() != p->getParameters()[i]->getValue())
                    vorl::fuzz::fail ("the fresh state does not restore a fresh processor");
            if (fresh.uiScale.load() != p->uiScale.load())
                vorl::fuzz::fail ("the fresh state does not restore the fresh uiScale");
        }

        // The fresh processor's saved state loads back to a fresh processor,
        // so inputs that save exactly that need not load it again.
        reloaded.uiScale.store (1.2f);
        reloaded.setStateInformation (freshSaved.getData(), (int) freshSaved.getSize());
        for (int i = 0; i < fresh.getParameters().size(); ++i)
            if (fresh.getParameters()[i]->getValue() != reloaded.getParameters()[i]->getValue())
                vorl::fuzz::fail ("the fresh processor's state does not load back");
        if (fresh.uiScale.load() != reloaded.uiScale.load())
            vorl::fuzz::fail ("the fresh processor's uiScale does not load back");
    }

    void makeFresh (VorlProcessor& p) const
    {
        // The tree a fresh processor saves, without parsing its text again.
        p.parameters.replaceState (freshTree.createCopy());
        p.uiScale.store (freshUiScale);
        p.resetRequested.store (true);
        p.holdOffCaptureForTest();
    }
};

Processors* processors = nullptr;

struct SilentLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter tree runs a timer, which needs JUCE's message manager.
    // Both stay alive until the process ends: shutting JUCE down from a
    // static destructor would race the destruction of JUCE's own statics.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    // Every refused state is logged; most inputs are refused, and their lines
    // would bury the fuzzer's own output.
    static auto* silence = new SilentLogger();
    juce::Logger::setCurrentLogger (silence);
    processors = new Processors();
    processors->loaded.prepareToPlay (sampleRate, blockSize);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    auto& loaded = processors->loaded;
    auto& reloaded = processors->reloaded;
    if (processors->loadedTreeIsFresh)
    {
        loaded.uiScale.store (processors->freshUiScale);
        loaded.resetRequested.store (true);
        loaded.holdOffCaptureForTest();
    }
    else
    {
        processors->makeFresh (loaded);
    }

    if (isLongRun (size))
        loaded.prepareToPlay (sampleRate, blockSize);
    loaded.setStateInformation (data, (int) size);
    checkParametersInRange (loaded);

    juce::MemoryBlock saved;
    loaded.getStateInformation (saved);
    if (saved.getSize() == 0)
        vorl::fuzz::fail ("saving produced no state");

    // The saved state must load back, into a fresh processor, to the same
    // values: nothing that a load accepts may be lost or changed by saving.
    // Most mutated inputs do not load at all and save the fresh state, whose
    // reload the start-up check covers.
    processors->loadedTreeIsFresh = saved == processors->freshSaved;
    if (processors->loadedTreeIsFresh)
    {
        runBlocks (loaded, size % 2 == 0 ? 2 : 1, isLongRun (size) ? longRun : shortRun);
        return 0;
    }
    processors->makeFresh (reloaded);
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto& a = loaded.getParameters();
    const auto& b = reloaded.getParameters();
    for (int i = 0; i < a.size(); ++i)
        if (a[i]->getValue() != b[i]->getValue())
        {
            std::fprintf (stderr, "%s: %.9g saved, %.9g loaded back\n", a[i]->getName (64).toRawUTF8(),
                          (double) a[i]->getValue(), (double) b[i]->getValue());
            vorl::fuzz::fail ("a saved parameter did not load back");
        }
    if (loaded.uiScale.load() != reloaded.uiScale.load())
        vorl::fuzz::fail ("the saved uiScale did not load back");
    if (reloaded.parameters.getRawParameterValue ("capture")->load() != 0.0f)
        vorl::fuzz::fail ("a saved state restored an active capture");

    runBlocks (loaded, size % 2 == 0 ? 2 : 1, isLongRun (size) ? longRun : shortRun);
    return 0;
}
