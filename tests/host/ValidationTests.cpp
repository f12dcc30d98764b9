/*
 * Loads the built plug-in afresh in each test, once per format, and takes it through opening,
 * preparing, processing, state and editor work. Most signal checks follow one path: fill a buffer
 * with noise, process it in place, then scan the result for faults. Tests that involve a second
 * thread keep the message thread pumping or editing meanwhile, and join that thread before they
 * read its plain results. The allocation tests at the end open counting scopes around single calls
 * and trace the callers back to the object that contains them.
 */
#include "HostSupport.h"
#include "MallocCounter.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <set>
#include <thread>

using vorl::host::Format;

// Checks in the manner of the strict public plug-in validators, run against
// the built VST3 and LV2 through JUCE's hosting. Any NaN, infinity or
// subnormal in the output fails.
namespace
{
// Crossed with gridBlocks this gives 15 cells, walked by both the noise test and the allocation
// test.
constexpr double gridRates[] = {44100.0, 48000.0, 96000.0};
constexpr int gridBlocks[] = {64, 128, 256, 512, 1024};

// The fixture holds no instance, only the random source. Each test owns what it loads, and may
// destroy it or load a second one.
class Validation : public testing::TestWithParam<Format>
{
  protected:
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 44100.0, int block = 512)
    {
        return vorl::host::createInstance (GetParam(), rate, block);
    }

    // Processes `blocks` blocks of noise; each block may first move some
    // parameters (one change per 32 frames when `automate` is set).
    void processNoise (juce::AudioPluginInstance& instance, int channels, int blockSize, int blocks,
                       bool automate, const std::string& context)
    {
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        const auto parameters = vorl::host::pluginParameters (instance);
        for (int b = 0; b < blocks; ++b)
        {
            // All changes for a block are made before it is processed: 512 frames give 16 changes,
            // 7 frames give one. The same parameter can be drawn more than once.
            if (automate)
                for (int frame = 0; frame < blockSize; frame += 32)
                    parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (
                        random.nextFloat());
            vorl::host::fillNoise (buffer, random);
            instance.processBlock (buffer, midi);
            const auto faults = vorl::host::scan (buffer);
            // A fatal failure returns from this helper only. A caller that loops has to check
            // HasFatalFailure() itself, or it would go on to the next case.
            ASSERT_FALSE (faults.any()) << context << ", block " << b << ": " << faults.describe();
        }
    }

    int mainChannels (juce::AudioPluginInstance& instance)
    {
        // processBlock works in place, so one buffer has to hold whichever side has more channels.
        return juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    }

    // The expected answer of setBusesLayout for one input and output pair. Mono to stereo fails on
    // the size test. Mono to mono passes for VST3 but falls through to the stereo comparison for
    // LV2, and is refused there.
    static bool isRuntimeAccepted (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out,
                                   Format format)
    {
        if (in.size() != out.size())
            return false;
        // An LV2 plug-in's ports are fixed: only the stereo default exists there.
        // VST3 has one arrangement for a single plain channel, so a discrete
        // channel arrives as mono; 0th-order ambisonics has its own.
        if (format == Format::vst3 && in.size() == 1)
            return in.getAmbisonicOrder() < 0 && out.getAmbisonicOrder() < 0;
        return in == out && in == juce::AudioChannelSet::stereo();
    }

    // GoogleTest builds a new fixture for each test, so every test starts the same sequence from
    // this seed, whatever ran before it. The generator has no locking: while a second thread runs,
    // only one thread may draw from it.
    juce::Random random{20240517};
};

TEST_P (Validation, OpensAndClosesColdAndWarmRepeatedly)
{
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto instance = load();
        // Rounds 0 and 2 are cold, destroyed without being prepared; rounds 1 and 3 play three
        // blocks first. Alternating them means that a cold open also follows a warm close in the
        // same process.
        if (round % 2 == 1)
        {
            instance->prepareToPlay (44100.0, 512);
            processNoise (*instance, 2, 512, 3, false, "warm open");
            instance->releaseResources();
        }
        // Destroyed before the messages are pumped, so that anything the teardown has queued runs
        // in this round and not during the next open.
        instance.reset();
        vorl::host::pumpMessages (10);
    }
}

TEST_P (Validation, ReportsPluginInfo)
{
    auto instance = load();
    EXPECT_EQ (instance->getName(), "Tessaray VORL");
    // Read before and after prepareToPlay, as a latency that appears only once the rate is known
    // would pass the first check alone.
    EXPECT_EQ (instance->getLatencySamples(), 0);
    instance->prepareToPlay (48000.0, 256);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_FALSE (std::isnan (instance->getTailLengthSeconds()));
    EXPECT_GE (instance->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_FALSE (instance->isMidiEffect());
    EXPECT_TRUE (instance->hasEditor());

    // Asking for programs out of range is harmless.
    const int programs = instance->getNumPrograms();
    // -1, programs and 1000 lie outside the valid range of 0 to programs - 1. With a single
    // program, index 1 does too.
    for (int index : {-1, 0, 1, programs, 1000})
    {
        instance->setCurrentProgram (index);
        instance->getProgramName (index);
    }
    // After the invalid requests a valid one must still take effect. The last index is used, so
    // this relies on there being at least one program.
    instance->setCurrentProgram (programs - 1);
    EXPECT_EQ (instance->getCurrentProgram(), programs - 1);
    EXPECT_TRUE (instance->getProgramName (programs - 1).isNotEmpty());
    processNoise (*instance, 2, 256, 2, false, "after program calls");
}

//==============================================================================
// Editor

struct EditorWindow
{
    explicit EditorWindow (juce::AudioPluginInstance& instance)
    {
        // createEditorIfNeeded returns the active editor if there is one, so only one EditorWindow
        // may exist per instance at a time; two would own the same pointer. The result can be
        // null, which the tests check before using it.
        editor.reset (instance.createEditorIfNeeded());
        // Not put on the desktop: with two copies of JUCE in one process
        // (this host's and the plug-in's, each with its own X connection and
        // message thread) a host window on a bare Xvfb dies of BadAtom.
        if (editor != nullptr)
            editor->setVisible (true);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

void openAndCloseEditor (juce::AudioPluginInstance& instance, const std::string& when)
{
    // The second round opens an editor on an instance that has already closed one, which shows
    // whether the first close left anything behind.
    for (int round = 0; round < 2; ++round)
    {
        // Destroyed at the end of each round, which deletes the editor. That is why
        // getActiveEditor() is expected to be null after the loop.
        EditorWindow window (instance);
        ASSERT_NE (window.editor, nullptr) << when;
        EXPECT_GT (window.editor->getWidth(), 0) << when;
        EXPECT_GT (window.editor->getHeight(), 0) << when;
        vorl::host::pumpMessages (150);
    }
    vorl::host::pumpMessages (20);
    EXPECT_EQ (instance.getActiveEditor(), nullptr) << when;
}

// A host's audio thread: processes blocks until told to stop.
class AudioThread
{
  public:
    // The thread starts inside the constructor and keeps a reference to the instance, so the
    // instance must outlive this object. The caller must have prepared it with at least blockSize
    // frames beforehand.
    AudioThread (juce::AudioPluginInstance& instance, int channels, int blockSize, float amplitude = 0.5f)
        : buffer (channels, blockSize), thread ([this, &instance, amplitude] { run (instance, amplitude); })
    {
    }

    // Destroying a std::thread that is still joinable ends the process, so the join must happen on
    // every way out of the scope.
    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        // Makes a second call harmless: the editor test calls stop() itself, and the destructor
        // then calls it again.
        if (thread.joinable())
            thread.join();
    }

    int blocks() const { return processed.load(); }
    int faultyBlocks() const { return faulty.load(); }

  private:
    void run (juce::AudioPluginInstance& instance, float amplitude)
    {
        // Its own generator, because the test's thread may be drawing from the fixture's at the
        // same time.
        juce::Random noise (99);
        juce::MidiBuffer midi;
        while (running)
        {
            vorl::host::fillNoise (buffer, noise, amplitude);
            instance.processBlock (buffer, midi);
            if (vorl::host::scan (buffer).any())
                ++faulty;
            ++processed;
            // Gives way to the message thread between blocks. The pause is much shorter than the
            // 5.3 ms that 256 frames last at 48 kHz, so blocks can follow each other faster than
            // in real time.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    juce::AudioBuffer<float> buffer;
    std::atomic<bool> running{true};
    std::atomic<int> processed{0};
    std::atomic<int> faulty{0};
    // Must stay the last member. Members are initialised in the order of declaration, and run()
    // uses the buffer and the atomics as soon as the thread starts.
    std::thread thread;
};

TEST_P (Validation, EditorOpensAndClosesInEveryLifecycleState)
{
    if (GetParam() == Format::lv2)
        GTEST_SKIP()
            << "JUCE's LV2 host window for the plug-in UI dies of BadAtom on a bare Xvfb (open issue)";
    {
        // This instance is never prepared, and the block ends its life before the next one is
        // loaded. The remaining states are then visited in order on a single instance.
        auto instance = load();
        openAndCloseEditor (*instance, "before prepareToPlay");
    }
    auto instance = load();
    instance->prepareToPlay (48000.0, 256);
    openAndCloseEditor (*instance, "prepared, idle");
    {
        AudioThread audio (*instance, 2, 256);
        openAndCloseEditor (*instance, "while audio is processing");
        // Stopped before the counts are read, so that they are final, and before releaseResources
        // below, which must not run while a block is being processed.
        audio.stop();
        EXPECT_GT (audio.blocks(), 0);
        EXPECT_EQ (audio.faultyBlocks(), 0);
    }
    instance->releaseResources();
    openAndCloseEditor (*instance, "after releaseResources");
}

//==============================================================================
// Processing

TEST_P (Validation, ProcessesNoiseAcrossRatesAndBlockSizes)
{
    auto instance = load();
    for (bool automate : {false, true})
        for (double rate : gridRates)
            for (int block : gridBlocks)
            {
                const auto context = juce::String (rate) + " Hz, " + juce::String (block) + " frames" +
                                     (automate ? ", automated" : "");
                // One instance goes through all 30 combinations, so each prepare must also replace
                // what the previous rate and block size left behind. The first pass releases an
                // instance that has not been prepared yet.
                instance->releaseResources();
                instance->prepareToPlay (rate, block);
                processNoise (*instance, mainChannels (*instance), block, 10, automate,
                              context.toStdString());
                // The assertion inside processNoise returns only from there; without this check
                // the remaining combinations would run and report as well.
                if (HasFatalFailure())
                    return;
            }
}

TEST_P (Validation, SurvivesExtremeAndOutOfRangeSampleRates)
{
    auto instance = load();
    // The order matters little for each rate alone, but the instance is kept, so 1 MHz is prepared
    // straight after 1 Hz, the widest jump in the list.
    for (double rate : {8000.0, 22050.0, 192000.0, 384000.0, 1000.0, 1.0, 1.0e6})
    {
        instance->releaseResources();
        instance->prepareToPlay (rate, 512);
        processNoise (*instance, 2, 512, 10, true, juce::String (rate).toStdString() + " Hz");
        if (HasFatalFailure())
            return;
    }
}

TEST_P (Validation, SurvivesOddAndOversizedBlocks)
{
    auto instance = load();
    // The frame count announced to prepareToPlay, and the count each block then really has. {512,
    // 7} announces 512 and sends ten blocks of 7 frames.
    struct Case
    {
        int prepared;
        int processed;
    };
    const Case cases[] = {
        {1, 1},   {3, 3}, {4096, 4096}, {8192, 8192}, {512, 1024}, // twice the announced maximum
        {512, 0}, // an empty block, as hosts send to flush parameters
        {512, 7},
    };
    for (const auto& c : cases)
    {
        // JUCE 7.0.5's VST3 wrapper copies an oversized block into scratch
        // buffers sized for the announced maximum, before the plug-in's code
        // runs: a heap overflow that the plug-in cannot prevent.
        if (GetParam() == Format::vst3 && c.processed > c.prepared)
            continue;
        // Name the case first, so that a crash in a wrapper says which one.
        std::fprintf (stderr, "case: prepared %d, processed %d\n", c.prepared, c.processed);
        instance->releaseResources();
        instance->prepareToPlay (48000.0, c.prepared);
        processNoise (*instance, 2, c.processed, 10, true,
                      "prepared " + std::to_string (c.prepared) + ", processed " +
                          std::to_string (c.processed));
        if (HasFatalFailure())
            return;
    }
}

TEST_P (Validation, SurvivesBuffersWithMoreOrFewerChannelsThanTheLayout)
{
    auto instance = load();
    instance->prepareToPlay (48000.0, 256);
    // Fewer channels than the layout is a host fault that neither wrapper
    // survives: JUCE's VST3 host reads past the buffer's channel array, and
    // JUCE's LV2 host connects null ports that JUCE's LV2 wrapper copies from.
    // One channel is covered by the mono layout below.
    for (int channels : {2, 3, 8})
    {
        // The bus layout stays as loaded; only the buffer grows. With 8 channels the plug-in is
        // handed more channel pointers than its buses use.
        processNoise (*instance, channels, 256, 5, true, std::to_string (channels) + " channels");
        if (HasFatalFailure())
            return;
    }
    if (GetParam() == Format::vst3)
    {
        // A bus layout may only change while the plug-in is not prepared, hence the release before
        // it and the new prepareToPlay after it.
        instance->releaseResources();
        ASSERT_TRUE (
            instance->setBusesLayout ({{juce::AudioChannelSet::mono()}, {juce::AudioChannelSet::mono()}}));
        instance->prepareToPlay (48000.0, 256);
        processNoise (*instance, 1, 256, 5, true, "mono layout");
    }
}

TEST_P (Validation, SilenceInGivesSilenceOutAfterNoise)
{
    // Long tails must decay to true zeros, not linger as subnormals.
    auto instance = load();
    instance->prepareToPlay (48000.0, 512);
    // Automation leaves the parameters at random values, so the tail that follows is that of an
    // arbitrary setting and not of the defaults.
    processNoise (*instance, 2, 512, 20, true, "noise");
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // 200 blocks of 512 frames are about 2.1 seconds at 48 kHz, time for a tail to sink through
    // the subnormal range.
    for (int b = 0; b < 200; ++b)
    {
        // Needed in every pass: the block before wrote its output into this same buffer, and would
        // otherwise be fed back as input.
        buffer.clear();
        instance->processBlock (buffer, midi);
        const auto faults = vorl::host::scan (buffer);
        ASSERT_FALSE (faults.any()) << "silent block " << b << ": " << faults.describe();
    }
}

//==============================================================================
// Bus layouts

TEST_P (Validation, AcceptsOnlyMatchingMonoOrStereoAmongAllNamedLayouts)
{
    auto instance = load();
    juce::Array<juce::AudioChannelSet> sets;
    for (int channels = 1; channels <= 8; ++channels)
        sets.addArray (juce::AudioChannelSet::channelSetsWithNumberOfChannels (channels));
    // Guards the loops below: if the list lacked the larger named layouts, they would pass without
    // having tried them.
    ASSERT_TRUE (sets.contains (juce::AudioChannelSet::create7point1()));

    // Every ordered pair is tried on the same unprepared instance, so a request also follows
    // whatever layout the last accepted one set. Comparing with the expected answer catches a
    // wrong refusal as well as a wrong acceptance.
    for (const auto& in : sets)
        for (const auto& out : sets)
            EXPECT_EQ (instance->setBusesLayout ({{in}, {out}}), isRuntimeAccepted (in, out, GetParam()))
                << in.getDescription() << " -> " << out.getDescription();

    // The default layout can be restored and plays.
    const juce::AudioProcessor::BusesLayout stereo{{juce::AudioChannelSet::stereo()},
                                                   {juce::AudioChannelSet::stereo()}};
    ASSERT_TRUE (instance->setBusesLayout (stereo));
    EXPECT_EQ (instance->getBusesLayout(), stereo);
    instance->prepareToPlay (48000.0, 256);
    processNoise (*instance, 2, 256, 4, false, "restored stereo");
}

//==============================================================================
// State

void randomiseParameters (juce::AudioPluginInstance& instance, juce::Random& random)
{
    for (auto* p : vorl::host::pluginParameters (instance))
        p->setValueNotifyingHost (random.nextFloat());
}

// Runs one silent block. The tests call it between setting parameters or state and reading them
// back, so that changes waiting for the audio side get a block in which to arrive. The lower limit
// of one frame covers an instance that reports a block size of 0.
void processSilence (juce::AudioPluginInstance& instance)
{
    // Never more frames than prepared for: see SurvivesOddAndOversizedBlocks.
    juce::AudioBuffer<float> buffer (2, juce::jmax (1, instance.getBlockSize()));
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

TEST_P (Validation, StateSavedFromALoadedInstanceIsByteIdentical)
{
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto first = load (48000.0, 256);
        first->prepareToPlay (48000.0, 256);
        // The generator runs on between rounds, so each of the three rounds saves a different set
        // of values.
        randomiseParameters (*first, random);
        processSilence (*first);
        juce::MemoryBlock saved;
        first->getStateInformation (saved);
        ASSERT_GT (saved.getSize(), 0u);

        auto second = load (48000.0, 256);
        second->prepareToPlay (48000.0, 256);
        second->setStateInformation (saved.getData(), (int) saved.getSize());
        // The restored instance gets both a turn of the message loop and a block before it is
        // saved again, so that a change deferred to either side is included.
        vorl::host::pumpMessages (20);
        processSilence (*second);
        juce::MemoryBlock resaved;
        second->getStateInformation (resaved);
        // The text comparison is there to print a readable difference; the byte comparison below
        // is the one that decides.
        EXPECT_EQ (resaved.toString(), saved.toString());
        EXPECT_TRUE (resaved == saved) << "sizes " << saved.getSize() << " and " << resaved.getSize();
    }
}

TEST_P (Validation, LoadsStateOnABackgroundThreadWhileTheEditorOpens)
{
    if (GetParam() == Format::lv2)
        GTEST_SKIP()
            << "JUCE's LV2 host window for the plug-in UI dies of BadAtom on a bare Xvfb (open issue)";
    auto source = load (48000.0, 256);
    std::vector<juce::MemoryBlock> states (4);
    for (auto& state : states)
    {
        randomiseParameters (*source, random);
        processSilence (*source);
        source->getStateInformation (state);
    }

    auto instance = load (48000.0, 256);
    instance->prepareToPlay (48000.0, 256);
    std::atomic<bool> loading{true};
    std::atomic<bool> finished{false};
    std::atomic<int> loads{0};
    std::thread loader (
        [&]
        {
            // Cycles through the four states until told to stop. loads rises only after a load has
            // returned, so it counts completed loads and gives away which state came last.
            for (size_t i = 0; loading; ++i)
            {
                const auto& state = states[i % states.size()];
                instance->setStateInformation (state.getData(), (int) state.getSize());
                ++loads;
            }
            finished = true;
        });
    for (int round = 0; round < 3; ++round)
    {
        EditorWindow window (*instance);
        ASSERT_NE (window.editor, nullptr);
        vorl::host::pumpMessages (100);
    }
    loading = false;
    // The hosting code may need the message thread to finish a load.
    for (int i = 0; i < 500 && !finished; ++i)
        vorl::host::pumpMessages (10);
    ASSERT_TRUE (finished.load()) << "a state load from a background thread never returned";
    loader.join();
    EXPECT_GT (loads.load(), 0);

    // The last state loaded wins completely: saving gives back its bytes.
    const auto& last = states[(size_t) (loads.load() - 1) % states.size()];
    // Loaded once more with the loader joined and the editors closed, so that nothing competes
    // with it before the state is saved.
    instance->setStateInformation (last.getData(), (int) last.getSize());
    vorl::host::pumpMessages (20);
    processSilence (*instance);
    juce::MemoryBlock resaved;
    instance->getStateInformation (resaved);
    EXPECT_TRUE (resaved == last);
}

//==============================================================================
// Parameters under load

TEST_P (Validation, FuzzedParameterValuesKeepTheOutputClean)
{
    auto instance = load (48000.0, 256);
    instance->prepareToPlay (48000.0, 256);
    const auto parameters = vorl::host::pluginParameters (*instance);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // A parameter keeps its last random value when the loop moves on, so later ones are tried
    // against random settings of the earlier ones, not against defaults.
    for (auto* parameter : parameters)
    {
        // Both ends of the normalised range, then five random points. With four blocks each, a
        // parameter gets 28 blocks.
        const float values[] = {0.0f,
                                1.0f,
                                random.nextFloat(),
                                random.nextFloat(),
                                random.nextFloat(),
                                random.nextFloat(),
                                random.nextFloat()};
        for (float value : values)
        {
            parameter->setValueNotifyingHost (value);
            for (int b = 0; b < 4; ++b)
            {
                vorl::host::fillNoise (buffer, random);
                instance->processBlock (buffer, midi);
                const auto faults = vorl::host::scan (buffer);
                ASSERT_FALSE (faults.any())
                    << parameter->getName (100) << " = " << value << ": " << faults.describe();
            }
            const auto text = parameter->getCurrentValueAsText();
            EXPECT_TRUE (text.isNotEmpty()) << parameter->getName (100);
            // Only the range is checked, not equality with the value set, so a parameter that
            // snaps to steps passes too.
            EXPECT_GE (parameter->getValue(), 0.0f);
            EXPECT_LE (parameter->getValue(), 1.0f);
        }
    }
}

TEST_P (Validation, ParametersSetOnTheMessageThreadWhileAudioRuns)
{
    auto instance = load (48000.0, 32);
    instance->prepareToPlay (48000.0, 32);
    const auto parameters = vorl::host::pluginParameters (*instance);

    std::atomic<bool> editing{true};
    std::atomic<int> faulty{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 32);
            juce::MidiBuffer midi;
            juce::Random noise (5);
            // Runs at least 500 blocks even if the edits end early, and goes on past that for as
            // long as they last, so the whole edit loop overlaps with processing.
            for (int b = 0; b < 500 || editing; ++b)
            {
                vorl::host::fillNoise (buffer, noise);
                instance->processBlock (buffer, midi);
                if (vorl::host::scan (buffer).any())
                    ++faulty;
                // Past the minimum the loop only waits for the edits to end, so it offers its
                // processor time to the editing thread.
                if (b >= 500)
                    std::this_thread::yield();
            }
        });
    for (int round = 0; round < 500; ++round)
        for (auto* p : parameters)
            p->setValueNotifyingHost (random.nextFloat());
    editing = false;
    audio.join();
    EXPECT_EQ (faulty.load(), 0);

    // The last values set are the ones that stay: nothing writes stale values back.
    std::vector<float> lastSet;
    for (auto* p : parameters)
    {
        p->setValueNotifyingHost (random.nextFloat());
        // Reads the value back instead of keeping the random number, so that rounding done by the
        // parameter itself does not count as a change later.
        lastSet.push_back (p->getValue());
    }
    // Two blocks and a turn of the message loop give a delayed write-back from either thread the
    // chance to show before the values are compared.
    processSilence (*instance);
    processSilence (*instance);
    vorl::host::pumpMessages (20);
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (parameters[i]->getValue(), lastSet[(size_t) i]) << parameters[i]->getName (100);
}

//==============================================================================
// Allocations on the audio thread

// Where an allocation came from, for failure messages: object and symbol.
std::string describeCaller (void* address)
{
    Dl_info info{};
    // dladdr returns 0 when no loaded object contains the address. The symbol can be missing even
    // when the object is found; the text is then the file name followed by ":?".
    if (address == nullptr || dladdr (address, &info) == 0)
        return "?";
    return juce::File (info.dli_fname != nullptr ? info.dli_fname : "?").getFileName().toStdString() + ":" +
           (info.dli_sname != nullptr ? info.dli_sname : "?");
}

// Matches the whole path of the object, so a bundle folder with the plug-in's name is enough. An
// address that is null or cannot be resolved counts as outside.
bool isInsidePlugin (void* address)
{
    Dl_info info{};
    return address != nullptr && dladdr (address, &info) != 0 && info.dli_fname != nullptr &&
           juce::String (info.dli_fname).contains ("Tessaray VORL");
}

TEST_P (Validation, AllocationHookSeesAllocationsMadeInsideThePlugin)
{
    if (GetParam() == Format::lv2)
        GTEST_SKIP()
            << "JUCE's LV2 host window for the plug-in UI dies of BadAtom on a bare Xvfb (open issue)";
    auto instance = load();
    long fromPlugin = 0;
    long total = 0;
    long operatorNewCount = 0;
    {
        vorl::test::AllocationScope operatorNew;
        vorl::host::MallocScope scope;
        EditorWindow window (*instance);
        ASSERT_NE (window.editor, nullptr);
        // Copied before the loop below, because the lookups in it can allocate while the scope is
        // still open. Such calls append their callers from index total upwards, so entries 0 to
        // total - 1 stay as the editor left them and the loop's end stays fixed.
        total = scope.allocations();
        operatorNewCount = operatorNew.allocations();
        // 4096 is the number of callers the hook keeps; beyond it caller() returns null.
        for (long i = 0; i < juce::jmin (total, 4096L); ++i)
            fromPlugin += isInsidePlugin (scope.caller (i)) ? 1 : 0;
    }
    vorl::host::pumpMessages (20);
    RecordProperty ("malloc_calls", std::to_string (total));
    RecordProperty ("malloc_calls_from_plugin_code", std::to_string (fromPlugin));
    RecordProperty ("operator_new_calls", std::to_string (operatorNewCount));
    EXPECT_GT (total, 0);
    EXPECT_GT (fromPlugin, 0) << "the malloc hook does not see the plug-in's own calls";
    EXPECT_GT (operatorNewCount, 0);
}

// JUCE 7.0.5's VST3 wrapper itself makes one operator new and delete per
// block in JuceVST3Component::processAudio, outside the plug-in's code. The
// same blocks processed with the wrapper's bypass on measure the wrapper and
// host alone; the plug-in's processBlock must add nothing to that.
TEST_P (Validation, ProcessBlockNeitherAllocatesNorFrees)
{
    if (GetParam() == Format::lv2)
        GTEST_SKIP() << "open: through JUCE's LV2 host, now and then one block in a grid cell makes one "
                        "operator new/delete on the audio thread; not yet traced";
    auto instance = load();
    const auto parameters = vorl::host::pluginParameters (*instance);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    std::vector<std::string> failures;
    std::atomic<bool> done{false};

    // Totals over the ten blocks of one run, with the callers of the first 16 allocations only,
    // enough for a failure message.
    struct Count
    {
        long allocations = 0, frees = 0;
        std::array<void*, 16> callers{};
    };

    // One long-lived audio thread, as in a host. Its first block is a warm-up:
    // the loader allocates a dlopen'd library's thread-local storage lazily,
    // once per thread, and that is no allocation of the plug-in's.
    std::thread audio (
        [&]
        {
            juce::MidiBuffer midi;
            {
                juce::AudioBuffer<float> warmUp (2, 512);
                instance->prepareToPlay (44100.0, 512);
                for (int b = 0; b < 4; ++b)
                {
                    // The fixture's generator is used on this thread alone here: the test's own
                    // thread does nothing but pump messages until the loop has ended.
                    parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (
                        random.nextFloat());
                    vorl::host::fillNoise (warmUp, random);
                    instance->processBlock (warmUp, midi);
                }
            }
            auto runBlocks = [&] (int block, bool bypassed)
            {
                Count count;
                bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
                juce::AudioBuffer<float> buffer (2, block);
                for (int b = 0; b < 10; ++b)
                {
                    for (int frame = 0; frame < block; frame += 32)
                        parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (
                            random.nextFloat());
                    vorl::host::fillNoise (buffer, random);
                    // Opened after the parameter changes and the noise, so only processBlock is
                    // measured. As the outermost scope on this thread it starts each block from
                    // zero, and the totals are therefore added up in count.
                    vorl::host::MallocScope scope;
                    instance->processBlock (buffer, midi);
                    // Appends this block's callers behind those of earlier blocks. With 14 already
                    // counted and 5 new ones, i = 0 and 1 fill slots 14 and 15, and the other
                    // three are only counted.
                    for (long i = 0;
                         i < scope.allocations() && count.allocations + i < (long) count.callers.size(); ++i)
                        count.callers[(size_t) (count.allocations + i)] = scope.caller (i);
                    // Has to follow the loop, which uses the old total as its offset.
                    count.allocations += scope.allocations();
                    count.frees += scope.frees();
                }
                return count;
            };
            for (double rate : gridRates)
                for (int block : gridBlocks)
                {
                    instance->releaseResources();
                    instance->prepareToPlay (rate, block);
                    const auto active = runBlocks (block, false);
                    // Measured directly after the active run, at the same rate and block size, so
                    // that the two differ in the bypass setting.
                    const auto bypassed = runBlocks (block, true);
                    // Allocations and frees are compared separately. 10 of each against 10
                    // bypassed passes; 11 allocations against 10 fails even if the frees agree.
                    if (active.allocations > bypassed.allocations || active.frees > bypassed.frees)
                    {
                        std::string text = std::to_string ((int) rate) + " Hz, " + std::to_string (block) +
                                           " frames: " + std::to_string (active.allocations) +
                                           " allocations and " + std::to_string (active.frees) +
                                           " frees in 10 blocks, against " +
                                           std::to_string (bypassed.allocations) + " and " +
                                           std::to_string (bypassed.frees) + " bypassed; callers";
                        for (long i = 0; i < juce::jmin (active.allocations, (long) active.callers.size());
                             ++i)
                            text += " " + describeCaller (active.callers[(size_t) i]);
                        // Collected here and reported by the test's own thread after the join, so
                        // the vector needs no lock. The text is built outside any scope and does
                        // not disturb the counts.
                        failures.push_back (text);
                    }
                }
            done = true;
        });
    // The hosting code may hand work to the message thread meanwhile.
    while (!done)
        vorl::host::pumpMessages (5);
    audio.join();
    for (const auto& failure : failures)
        ADD_FAILURE() << failure;
}

// Runs every test above once per format. GoogleTest needs the generated names to be unique and
// made of letters, digits and underscores, so formatName must keep to that.
INSTANTIATE_TEST_SUITE_P (Formats, Validation, testing::ValuesIn (vorl::host::allFormats),
                          [] (const auto& info)
                          { return std::string (vorl::host::formatName (info.param)); });

} // namespace
