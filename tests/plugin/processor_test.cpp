/*
 * Runs the plug-in processor through short blocks and checks what it reports, from identity, buses
 * and resets to tempo, settings, channels and published display values. The block tests prepare a
 * VorlProcessor, set parameters, process audio, then read the engine through engineForDisplay() or
 * an atomic such as displayBpm. The settings tests need no audio: they take the default raw
 * values, overwrite entries by parameter index and pass the array to makeSettings. Order matters
 * for capture: prepareToPlay leaves a reset pending that holds capture off, so a block with the
 * switch off has to run before a press can start a loop.
 */
#include "PluginTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace vorl::test;

namespace
{
using Values = std::array<float, vorl::params::count>;

// Raw values of a fresh instance, in parameter order.
Values defaults (VorlProcessor& p)
{
    // Entry i belongs to table[i], and the tests then write entries through constants such as
    // vorl::params::capture, so those constants must keep the order of the table. The values are
    // in the parameters' own units (BPM, decibels, menu index), not the host's 0 to 1 range.
    Values v{};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = p.parameters.getRawParameterValue (vorl::params::table[i].id)->load();
    return v;
}

// Raw values outside any parameter's range, to show that makeSettings still gives a usable record
// for them.
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// A menu value as the host may send it, and the beats it must mean.
struct IndexBeats
{
    // A float because raw values of menus are floats too, so a fraction such as 2.9 can arrive and
    // has to be turned into a choice.
    float index;
    double beats;
};
} // namespace

TEST (ProcessorIdentity, NameProgramsTailMidi)
{
    VorlProcessor p;
    EXPECT_EQ (p.getName(), "Tessaray VORL");
    EXPECT_EQ (p.getNumPrograms(), (int) vorl::params::presetCount); // programs: presets_test.cpp
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_TRUE (std::isinf (p.getTailLengthSeconds()));
    // isinf also accepts negative infinity, so the sign needs its own check.
    EXPECT_GT (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.acceptsMidi()); // notes capture
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (ProcessorIdentity, BusesAndLayouts)
{
    VorlProcessor p;
    // These are ASSERTs because getBus returns null for a bus that does not exist, and the lines
    // below dereference it.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
        {Set::disabled(), Set::stereo(), false},
        {Set::disabled(), Set::disabled(), false},
    };
    // Input and output must match and be mono or stereo. Equal sets are not enough, as the 5.1,
    // quadraphonic and disabled pairs show.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // With no buses at all the layout does not fit the one input and one output asserted above, so
    // it must be refused.
    juce::AudioProcessor::BusesLayout missingBuses;
    EXPECT_FALSE (p.checkBusesLayoutSupported (missingBuses));
}

TEST (ResetRequest, ConsumedOnlyByABlockWithChannels)
{
    VorlProcessor p;
    p.prepareToPlay (48000.0, 64);
    // prepareToPlay raises the request itself, and the reset stays pending until a block carries
    // it out.
    EXPECT_TRUE (p.resetRequested.load());

    // Zero channels with the default frame count: there is no audio to process, so consuming the
    // flag here would lose the reset for the next real block.
    runBlock (p, 0);
    EXPECT_TRUE (p.resetRequested.load()) << "a block without channels carries the reset";
    EXPECT_FLOAT_EQ (p.displayBpm.load(), 120.0f);

    runBlock (p, 2);
    EXPECT_FALSE (p.resetRequested.load());
}

// Hosts may call with no frames at all. A capture switched on in such a block
// starts the loop there, as in any other block (found by the hour-long soak).
TEST (EmptyBlocks, ACaptureSwitchedOnInAnEmptyBlockStartsTheLoop)
{
    VorlProcessor p;
    p.prepareToPlay (48000.0, 64);
    // A default block is 64 frames, so these record 6400. The first one also consumes the reset
    // from prepareToPlay, which would otherwise hold the press back.
    for (int b = 0; b < 100; ++b)
        runBlock (p); // capture off arms it, and the history fills
    p.parameters.getParameter ("capture")->setValueNotifyingHost (1.0f);
    // Two channels but zero frames. The switch must be handled before any frame is counted,
    // because the loop is expected as soon as this call returns.
    runBlock (p, 2, 0);
    EXPECT_TRUE (p.engineForDisplay().isLooping);
}

TEST (ResetRequest, ResetsTheEngineOnTheAudioThread)
{
    VorlProcessor p;
    p.prepareToPlay (48000.0, 64);
    runBlock (p);
    runBlock (p);
    // Two default blocks of 64 frames each.
    EXPECT_EQ (p.engineForDisplay().view().recordedCount, 128);

    p.resetRequested.store (true);
    runBlock (p, 2, 10);
    // The exact count shows both that the reset happened and when: without it the history would
    // hold 138 frames, and with a reset after recording it would hold 0.
    EXPECT_EQ (p.engineForDisplay().view().recordedCount, 10)
        << "the reset empties the history before the block records";
}

// gate() takes the switch as it stands in one block and returns whether the capture may act. It
// also updates the hold, so the order of the calls below is part of the test.
TEST (CaptureHoldOff, FollowsTheTwoStateTable)
{
    // Fresh: held off. On stays held off; off arms it.
    CaptureHoldOff holdOff;
    EXPECT_FALSE (holdOff.gate (true));
    EXPECT_TRUE (holdOff.isHeld());
    // The return value is false whether held or armed when the switch is off, so isHeld() is
    // needed to see that this call armed it.
    EXPECT_FALSE (holdOff.gate (false));
    EXPECT_FALSE (holdOff.isHeld());

    // Armed: on passes through in every such block, off stays armed.
    EXPECT_TRUE (holdOff.gate (true));
    EXPECT_TRUE (holdOff.gate (true));
    EXPECT_FALSE (holdOff.gate (false));
    EXPECT_FALSE (holdOff.isHeld());

    // Held again (a reset): on no longer passes until it has gone off.
    holdOff.hold();
    EXPECT_FALSE (holdOff.gate (true));
    EXPECT_FALSE (holdOff.gate (false));
    EXPECT_TRUE (holdOff.gate (true));
}

TEST (CaptureHoldOff, SettingsCarryTheSwitchAsItReads)
{
    // The record is a function of the values alone: the same values give
    // the same capture however often they are asked for.
    VorlProcessor p;
    auto v = defaults (p);
    const struct
    {
        float raw;
        bool on;
    } cases[] = {{1.0f, true}, {0.0f, false}, {notANumber, false}, {0.5f, true}, {0.49f, false}};
    // The switch reads as on from 0.5 upwards. NaN must count as off, which a plain >= comparison
    // gives, since any ordered comparison with NaN is false.
    for (const auto& c : cases)
    {
        v[vorl::params::capture] = c.raw;
        EXPECT_EQ (VorlProcessor::makeSettings (v, {}).capture, c.on) << c.raw;
        EXPECT_EQ (VorlProcessor::makeSettings (v, {}).capture, c.on) << c.raw;
    }
    // No block has run, so the fresh hold is still in place. The off values in the table would
    // have armed it if making settings went through the gate.
    EXPECT_TRUE (p.captureHeldOffForTest()) << "making settings leaves the hold-off alone";
}

// Held and armed are told apart by pressing capture after the reset. With the switch already on,
// that press changes nothing and stays blocked; with it off, the block after the reset has armed
// it and the press loops.
TEST (CaptureHoldOff, AcrossAReset)
{
    for (const bool onAtReset : {true, false})
    {
        SCOPED_TRACE (onAtReset ? "capture on at reset" : "capture off at reset");
        VorlProcessor p;
        p.prepareToPlay (48000.0, 64);
        runBlock (p); // consumes the reset with capture off: armed
        EXPECT_FALSE (p.captureHeldOffForTest());

        setParameter (p, "capture", onAtReset ? 1.0f : 0.0f);
        // Preparing again requests a second reset. The next block applies the hold first and then
        // reads the switch, so a switch that is off arms it again in that same block.
        p.prepareToPlay (48000.0, 64);
        runBlock (p);
        EXPECT_EQ (p.captureHeldOffForTest(), onAtReset);
        EXPECT_FALSE (p.engineForDisplay().isLooping);

        setParameter (p, "capture", 1.0f);
        runBlock (p);
        EXPECT_EQ (p.engineForDisplay().isLooping, !onAtReset)
            << "only a fresh press after the reset captures";

        // A full off and on, each seen by its own block. If both changes fell between two blocks,
        // the gate would not see the switch go off and a held capture would stay held.
        setParameter (p, "capture", 0.0f);
        runBlock (p);
        setParameter (p, "capture", 1.0f);
        runBlock (p);
        EXPECT_TRUE (p.engineForDisplay().isLooping);
    }
}

// Host tempos are limited to 30 to 300 BPM, so 20 becomes 30 and 400 becomes 300. A report that is
// not finite gives 120 and not the parameter's 100, while a missing report on a fresh processor
// does use the parameter.
TEST (Tempo, FromPlayHeadOrParameter)
{
    const struct
    {
        std::optional<double> hostBpm;
        bool follow;
        float tempoParam;
        double expected;
    } cases[] = {
        {140.0, true, 100.0f, 140.0},
        {20.0, true, 100.0f, 30.0},
        {400.0, true, 100.0f, 300.0},
        {std::numeric_limits<double>::infinity(), true, 100.0f, 120.0},
        {std::numeric_limits<double>::quiet_NaN(), true, 100.0f, 120.0},
        {std::nullopt, true, 100.0f, 100.0}, // standalone: no tempo reported
        {140.0, false, 100.0f, 100.0},       // host sync off
        {std::nullopt, true, 300.0f, 300.0},
    };
    for (const auto& c : cases)
    {
        // A new processor for each case, because a reported tempo is remembered. Carried over, the
        // 120 from the NaN case would replace the 100 expected when no tempo is reported.
        VorlProcessor p;
        FixedTempoPlayHead playHead (c.hostBpm);
        p.setPlayHead (&playHead);
        p.prepareToPlay (48000.0, 64);
        setParameter (p, "host", c.follow ? 1.0f : 0.0f);
        setParameter (p, "tempo", c.tempoParam);
        runBlock (p);
        EXPECT_FLOAT_EQ (p.displayBpm.load(), (float) c.expected)
            << (c.hostBpm ? *c.hostBpm : -1.0) << " follow " << c.follow;
    }
}

TEST (Tempo, WithoutPlayHeadUsesParameter)
{
    // No play head is set here at all, unlike the cases above where one exists but reports no
    // tempo.
    VorlProcessor p;
    p.prepareToPlay (48000.0, 64);
    setParameter (p, "tempo", 87.5f);
    runBlock (p);
    EXPECT_FLOAT_EQ (p.displayBpm.load(), 87.5f);
}

// Some hosts (JUCE's LV2 wrapper under Ardour) report a tempo only in some
// blocks; the blocks between must keep the host's tempo, not fall back to the
// `tempo` parameter.
TEST (Tempo, BlocksWithoutAReportKeepTheLastReportedTempo)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step
    {
        // Empty means that the play head gives no tempo in this block.
        std::optional<double> reported;
        bool follow; // the `host` parameter
        float expected;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"reported in every other block",
         {{90.0, true, 90.0f}, {{}, true, 90.0f}, {90.0, true, 90.0f}, {{}, true, 90.0f}, {{}, true, 90.0f}}},
        {"never reported", {{{}, true, 120.0f}, {{}, true, 120.0f}}},
        {"not following", {{90.0, false, 120.0f}, {{}, false, 120.0f}, {90.0, false, 120.0f}}},
        {"a new tempo at once",
         {{90.0, true, 90.0f}, {{}, true, 90.0f}, {140.0, true, 140.0f}, {{}, true, 140.0f}}},
        {"clamped like a fresh report",
         {{20.0, true, 30.0f}, {{}, true, 30.0f}, {0.0, true, 30.0f}, {{}, true, 30.0f}}},
        {"not finite: as if reported again",
         {{90.0, true, 90.0f},
          {inf, true, 120.0f},
          {{}, true, 120.0f},
          {nan, true, 120.0f},
          {{}, true, 120.0f}}},
        {"kept while not following",
         {{90.0, true, 90.0f},
          {{}, false, 120.0f},
          {{}, true, 90.0f},
          {100.0, false, 120.0f},
          {{}, true, 100.0f}}},
    };
    // The last case shows that reports are stored even while the host is not followed: 100 arrives
    // with `host` off and the block shows the parameter's 120, but the next followed block without
    // a report shows 100.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One processor serves all steps of a case, since the remembered tempo has to pass from
        // block to block.
        VorlProcessor p;
        FixedTempoPlayHead playHead (std::nullopt);
        p.setPlayHead (&playHead);
        p.prepareToPlay (48000.0, 128);
        // Kept apart from the finite tempos reported below, so that a block falling back to the
        // parameter shows up as 120.
        setParameter (p, "tempo", 120.0f);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            playHead.bpm = step.reported;
            setParameter (p, "host", step.follow ? 1.0f : 0.0f);
            runBlock (p, 2, 128);
            EXPECT_FLOAT_EQ (p.displayBpm.load(), step.expected) << "block " << i;
        }
    }
}

TEST (Tempo, CaptureWithoutAReportUsesTheLastReportedTempo)
{
    // 90 BPM reported once, then silence from the host for a while: a
    // one-beat capture is 32000 frames at 48 kHz, not 24000 (120 BPM).
    for (const int blockSize : {128, 1024})
    {
        SCOPED_TRACE (blockSize);
        VorlProcessor p;
        FixedTempoPlayHead playHead (90.0);
        p.setPlayHead (&playHead);
        p.setRateAndBufferSizeDetails (48000.0, blockSize);
        p.prepareToPlay (48000.0, blockSize);
        setParameter (p, "host", 1.0f);
        setParameter (p, "tempo", 120.0f);
        // This block does two jobs: it takes in the 90 BPM report, and with capture still off it
        // arms the hold-off for the press below.
        runBlock (p, 2, blockSize);

        playHead.bpm.reset();
        for (int i = 0; i < 10; ++i)
            runBlock (p, 2, blockSize);
        setParameter (p, "capture", 1.0f);
        runBlock (p, 2, blockSize);
        ASSERT_TRUE (p.engineForDisplay().isLooping);
        // The length comes from the tempo and not from what has been recorded: even with blocks of
        // 1024, the eleven before the press hold just 11264 frames.
        EXPECT_EQ (p.engineForDisplay().loopLength, 32000);
        EXPECT_NEAR (p.loopLengthMs.load(), 666.67f, 0.01f);
        EXPECT_FLOAT_EQ (p.displayBpm.load(), 90.0f);
    }
}

TEST (Tempo, LastReportedTempoSurvivesPrepareAndStateLoad)
{
    VorlProcessor p;
    FixedTempoPlayHead playHead (90.0);
    p.setPlayHead (&playHead);
    p.prepareToPlay (48000.0, 128);
    setParameter (p, "host", 1.0f);
    setParameter (p, "tempo", 120.0f);
    // Taken after the parameters are set but before any block has seen the 90 BPM, so the
    // remembered tempo is what could make the second snapshot differ.
    juce::MemoryBlock before;
    p.getStateInformation (before);
    runBlock (p, 2, 128);
    playHead.bpm.reset();

    juce::MemoryBlock after;
    p.getStateInformation (after);
    EXPECT_EQ (after, before) << "the remembered tempo is not part of the saved state";

    p.releaseResources();
    // A new rate and block size also bring a new reset, which must leave the remembered tempo
    // alone. The play head is silent by now, so a forgotten tempo would show as 120.
    p.prepareToPlay (44100.0, 256);
    runBlock (p, 2, 256);
    EXPECT_FLOAT_EQ (p.displayBpm.load(), 90.0f) << "after a new prepare";

    p.setStateInformation (after.getData(), (int) after.getSize());
    runBlock (p, 2, 256);
    EXPECT_FLOAT_EQ (p.displayBpm.load(), 90.0f) << "after a state load";
}

TEST (SettingsRecord, LoopBeatsFromChoiceIndex)
{
    VorlProcessor p;
    auto v = defaults (p);
    // Each step of the menu halves the length: index 0 is 4 beats, index 2 is 1 beat and index 7
    // is 4 / 128 = 0.03125. Values past either end take the nearest choice.
    const IndexBeats cases[] = {
        {0.0f, 4.0},      {1.0f, 2.0},         {2.0f, 1.0},      {4.0f, 0.25},
        {7.0f, 0.03125},  {2.9f, 1.0},                                              // truncated toward zero
        {-3.0f, 4.0},                                                               // clamped to 0
        {12.0f, 0.03125}, {infinity, 0.03125}, {-infinity, 4.0}, {notANumber, 4.0}, // not a number: index 0
    };
    for (const auto& c : cases)
    {
        // Start and end share one list of lengths, so both are set and checked with the same
        // index.
        v[vorl::params::start] = c.index;
        v[vorl::params::end] = c.index;
        const auto s = p.makeSettings (v, {});
        EXPECT_DOUBLE_EQ (s.startBeats, c.beats) << c.index;
        EXPECT_DOUBLE_EQ (s.endBeats, c.beats) << c.index;
    }
}

TEST (SettingsRecord, OutputGainFromDecibels)
{
    VorlProcessor p;
    auto v = defaults (p);
    const struct
    {
        float db;
        float gain;
        // Zero asks for an exact result: 0 dB must be a gain of exactly 1, and -100 dB or less
        // must be true silence rather than a very small gain.
        float tolerance;
    } cases[] = {
        {-24.0f, 0.0630957f, 1e-6f}, {0.0f, 1.0f, 0.0f},    {6.0f, 1.9952623f, 1e-6f},
        {-100.0f, 0.0f, 0.0f},       {-120.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        v[vorl::params::output] = c.db;
        EXPECT_NEAR (p.makeSettings (v, {}).outputGain, c.gain, c.tolerance) << c.db;
    }
}

// The output gain must stay what JUCE's conversion gave, bit for bit, over
// the whole range and past its ends, or every render changes.
TEST (SettingsRecord, OutputGainIsJucesDecibelConversionBitForBit)
{
    VorlProcessor p;
    auto v = defaults (p);
    int mismatches = 0;
    // About 38,000 values in uneven steps, so the comparison is not limited to round decibel
    // figures. The range runs from below the -100 dB silence floor to above 6 dB.
    for (float db = -130.0f; db <= 10.0f; db = std::nextafter (db, 11.0f) + 0.0037f)
    {
        v[vorl::params::output] = db;
        const float gain = p.makeSettings (v, {}).outputGain;
        const float expected = juce::Decibels::decibelsToGain (db);
        // memcmp compares the stored bits, so it also tells 0.0 from -0.0, which == would treat as
        // equal.
        if (std::memcmp (&gain, &expected, sizeof gain) != 0)
            ++mismatches;
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (SettingsRecord, EveryFieldFromItsParameter)
{
    VorlProcessor p;
    using namespace vorl::params;
    Values v = defaults (p);
    v[sweep] = 4.5f;
    v[mix] = 0.4f;
    v[crush] = 0.3f;
    v[cutoff] = 1234.0f;
    // The values that go into `effects` all differ from each other, so two of its fields swapped
    // in makeSettings would fail here.
    v[drive] = 0.1f;
    v[chorus] = 0.2f;
    v[phaser] = 0.3f;
    v[delay] = 0.4f;
    v[room] = 0.5f;
    v[resonance] = 0.6f;
    v[roomTime] = 2.5f;
    v[roomTone] = 0.7f;
    v[filterMode] = 2.0f;
    v[manualMode] = 0.0f;
    // Tighten and decay are percentages in the parameter and fractions in the record: 40 becomes
    // 0.4 and 35 becomes 0.35.
    v[tighten] = 40.0f;
    v[decay] = 35.0f;

    const auto s = p.makeSettings (v, {});
    EXPECT_DOUBLE_EQ (s.sweepBeats, 4.5);
    EXPECT_FLOAT_EQ (s.mix, 0.4f);
    EXPECT_FLOAT_EQ (s.crush, 0.3f);
    EXPECT_FLOAT_EQ (s.effects.cutoff, 1234.0f);
    EXPECT_FLOAT_EQ (s.effects.drive, 0.1f);
    EXPECT_FLOAT_EQ (s.effects.chorus, 0.2f);
    EXPECT_FLOAT_EQ (s.effects.phaser, 0.3f);
    EXPECT_FLOAT_EQ (s.effects.delay, 0.4f);
    EXPECT_FLOAT_EQ (s.effects.room, 0.5f);
    EXPECT_FLOAT_EQ (s.effects.resonance, 0.6f);
    EXPECT_FLOAT_EQ (s.effects.roomTime, 2.5f);
    EXPECT_FLOAT_EQ (s.effects.roomTone, 0.7f);
    EXPECT_EQ (s.effects.filterMode, 2);
    EXPECT_FALSE (s.manualMode);
    EXPECT_FLOAT_EQ (s.tighten, 0.4f);
    EXPECT_FLOAT_EQ (s.decay, 0.35f);
    // Neither the tempo entry nor the second argument was set, so this is the tempo parameter's
    // default.
    EXPECT_DOUBLE_EQ (s.bpm, 120.0);

    v[manualMode] = 0.5f;
    EXPECT_TRUE (p.makeSettings (v, {}).manualMode);
}

TEST (SettingsRecord, TailsCaptureModeAndDriveMode)
{
    VorlProcessor p;
    using namespace vorl::params;
    Values v = defaults (p);
    // The defaults are checked first, so the changes below are known to come from the parameters
    // and not from a value that was already there.
    const auto atDefaults = p.makeSettings (v, {});
    EXPECT_FALSE (atDefaults.effects.tails);
    EXPECT_EQ (atDefaults.captureMode, vorl::CaptureMode::last);
    EXPECT_EQ (atDefaults.effects.driveMode, vorl::DriveMode::classic);

    v[tails] = 1.0f;
    v[captureMode] = 1.0f;
    v[driveMode] = 1.0f;
    const auto s = p.makeSettings (v, {});
    EXPECT_TRUE (s.effects.tails);
    EXPECT_EQ (s.captureMode, vorl::CaptureMode::next);
    EXPECT_EQ (s.effects.driveMode, vorl::DriveMode::clean);

    // A damaged state may hand over anything: the menus stay inside their choices.
    v[captureMode] = notANumber;
    v[driveMode] = 9.0f;
    const auto damaged = p.makeSettings (v, {});
    // NaN falls back to index 0, which is `last`, and 9 is brought down to the highest choice,
    // which is `clean`.
    EXPECT_EQ (damaged.captureMode, vorl::CaptureMode::last);
    EXPECT_EQ (damaged.effects.driveMode, vorl::DriveMode::clean);
}

TEST (SettingsRecord, QuantizeGridInBeats)
{
    VorlProcessor p;
    auto v = defaults (p);
    // The grid goes from 1 beat straight to 4, so unlike the loop lengths it does not follow one
    // factor. Index 0 gives 0 beats, meaning no grid.
    const IndexBeats cases[] = {
        {0.0f, 0.0}, {1.0f, 0.25}, {2.0f, 0.5},  {3.0f, 1.0},     {4.0f, 4.0},
        {3.9f, 1.0}, {-2.0f, 0.0}, {40.0f, 4.0}, {infinity, 4.0}, {notANumber, 0.0},
    };
    for (const auto& c : cases)
    {
        v[vorl::params::quantize] = c.index;
        EXPECT_DOUBLE_EQ (p.makeSettings (v, {}).quantizeBeats, c.beats) << c.index;
    }
}

TEST (Channels, MonoBufferGivesTheEngineOneChannelTwice)
{
    VorlProcessor p;
    p.prepareToPlay (48000.0, 64);
    // The processor keeps its default stereo buses; the buffer alone is mono, so the channel count
    // has to be taken from the buffer in each block.
    juce::AudioBuffer<float> buffer (1, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, (float) i / 64.0f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    // Both history rings hold the one channel: the engine was given it twice.
    for (int i = 0; i < 64; ++i)
    {
        // After a reset, recording begins at the start of the ring, so history index i is input
        // frame i. The ramp gives each frame its own value, and a shifted or swapped sample would
        // show.
        EXPECT_FLOAT_EQ (p.engineForDisplay().view().historyLeft[(size_t) i], (float) i / 64.0f);
        EXPECT_FLOAT_EQ (p.engineForDisplay().view().historyRight[(size_t) i], (float) i / 64.0f);
    }
    EXPECT_EQ (p.engineForDisplay().view().recordedCount, 64);
}

TEST (Channels, ExtraChannelsAreLeftAlone)
{
    VorlProcessor p;
    p.prepareToPlay (48000.0, 32);
    setParameter (p, "output", -6.0f);
    juce::AudioBuffer<float> buffer (4, 32);
    buffer.clear();
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 32);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // Compared exactly: if the -6 dB gain reached these channels they would hold about 0.25
    // instead of 0.5.
    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ (buffer.getSample (ch, i), 0.5f);
    // Frame 0 is the one that matters: a gain gliding down from 1 would still give about 0.5 here
    // instead of 0.2506.
    EXPECT_NEAR (buffer.getSample (0, 0), 0.5f * juce::Decibels::decibelsToGain (-6.0f), 1e-6f)
        << "the first block starts the output gain at its target";
}

TEST (PublishedValues, LoopLengthInMilliseconds)
{
    VorlProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 256); // as a host's wrapper does
    p.prepareToPlay (48000.0, 256);
    setParameter (p, "host", 0.0f);
    setParameter (p, "tempo", 120.0f);
    runBlock (p, 2, 256);
    EXPECT_EQ (p.loopLengthMs.load(), 0.0f) << "no loop playing";

    setParameter (p, "capture", 1.0f); // "1/4" at 120 BPM: 24000 frames
    runBlock (p, 2, 256);
    ASSERT_TRUE (p.engineForDisplay().isLooping);
    EXPECT_EQ (p.engineForDisplay().loopLength, 24000);
    EXPECT_FLOAT_EQ (p.loopLengthMs.load(), 500.0f);

    setParameter (p, "capture", 0.0f); // the gate closes within 5 ms
    // 5 ms is 240 frames at 48 kHz, so the two blocks of 256 leave room for the gate to close
    // before the check.
    runBlock (p, 2, 256);
    runBlock (p, 2, 256);
    EXPECT_FALSE (p.engineForDisplay().isLooping);
    // Because this length stays at 24000, the published value has to depend on isLooping; taken
    // from loopLength alone it would still read 500 ms.
    EXPECT_EQ (p.engineForDisplay().loopLength, 24000) << "the engine keeps its last length";
    EXPECT_EQ (p.loopLengthMs.load(), 0.0f);
}

TEST (PublishedValues, LoopLengthWithoutAHostRate)
{
    // Prepared directly, without the base class knowing the rate: the
    // published length uses the engine's rate instead of dividing by zero.
    VorlProcessor p;
    // prepareToPlay does not set the base class's rate, so getSampleRate() is still 0 here. At
    // 44.1 kHz and the default 120 BPM one beat is 22050 frames, which must be published as 500
    // ms.
    p.prepareToPlay (44100.0, 256);
    setParameter (p, "host", 0.0f);
    runBlock (p, 2, 256);
    setParameter (p, "capture", 1.0f);
    runBlock (p, 2, 256);
    ASSERT_TRUE (p.engineForDisplay().isLooping);
    EXPECT_EQ (p.engineForDisplay().loopLength, 22050);
    EXPECT_FLOAT_EQ (p.loopLengthMs.load(), 500.0f);
}
