// Capture played from MIDI: which messages hold the loop (MidiCapture on its
// own), and that the processor captures and releases at the messages' own
// samples, picks the start length from notes 60..67 and leaves every sample
// as it was when no message concerns the capture.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl::test;

namespace
{
using Message = juce::MidiMessage;

// The velocity is a float from 0 to 1 that JUCE scales to MIDI's 0..127. The default 0.8 stays
// well above zero, because a note-on with velocity 0 counts as a release.
Message noteOn (int note, int channel = 1, float velocity = 0.8f)
{
    return Message::noteOn (channel, note, velocity);
}
Message noteOff (int note, int channel = 1)
{
    return Message::noteOff (channel, note);
}
// Sends controller 64 at the two ends of its range. The threshold between up and down is tested
// apart, with a raw value of 63.
Message pedal (bool down, int channel = 1)
{
    return Message::controllerEvent (channel, 64, down ? 127 : 0);
}

// One message and the gate state expected right after it. The steps build on each other, so
// holdsAfter depends on all the steps before it in the same sequence.
struct Step
{
    Message message;
    bool holdsAfter;
};

struct Sequence
{
    const char* name;
    std::vector<Step> steps;
};
} // namespace

TEST (MidiCaptureGate, HeldByKeysAndPedal)
{
    // Keys and pedal are tracked apart. With note 60 down, then the pedal, the key's release
    // leaves the gate held by the pedal, and lifting the pedal opens it. A pedal pressed with no
    // key down never starts a hold.
    const std::vector<Sequence> sequences = {
        {"one key", {{noteOn (60), true}, {noteOff (60), false}}},
        {"last of two keys releases",
         {{noteOn (60), true}, {noteOn (64), true}, {noteOff (60), true}, {noteOff (64), false}}},
        {"velocity 0 is a note-off",
         {{noteOn (50), true}, {Message::noteOn (1, 50, (juce::uint8) 0), false}}},
        {"same note on another channel is another key",
         {{noteOn (60, 1), true}, {noteOn (60, 2), true}, {noteOff (60, 1), true}, {noteOff (60, 2), false}}},
        {"pedal keeps the loop after the keys",
         {{noteOn (60), true}, {pedal (true), true}, {noteOff (60), true}, {pedal (false), false}}},
        {"pedal lifted while a key is down",
         {{pedal (true), false}, {noteOn (60), true}, {pedal (false), true}, {noteOff (60), false}}},
        {"pedal alone captures nothing", {{pedal (true), false}, {pedal (false), false}}},
        {"pedal at 63 is up",
         {{noteOn (60), true}, {Message::controllerEvent (1, 64, 63), true}, {noteOff (60), false}}},
        {"all notes off", {{noteOn (60), true}, {noteOn (61), true}, {Message::allNotesOff (1), false}}},
        {"all notes off leaves the pedal down",
         {{pedal (true), false},
          {noteOn (60), true},
          {Message::allNotesOff (1), true},
          {pedal (false), false}}},
        {"all sound off lifts the pedal too",
         {{pedal (true), false}, {noteOn (60), true}, {Message::allSoundOff (1), false}}},
        {"other messages change nothing",
         {{noteOn (60), true},
          {Message::pitchWheel (1, 100), true},
          {Message::controllerEvent (1, 1, 0), true},
          {Message::programChange (1, 3), true}}},
    };

    for (const auto& sequence : sequences)
    {
        SCOPED_TRACE (sequence.name);
        // A new capture for each sequence, since several of them end with a key or the pedal still
        // down.
        MidiCapture capture;
        for (std::size_t i = 0; i < sequence.steps.size(); ++i)
        {
            // The false says that no loop is playing, so no restart can be asked for and the
            // result is left unread here.
            capture.handle (sequence.steps[i].message, false);
            EXPECT_EQ (capture.holdsGate(), sequence.steps[i].holdsAfter) << "after step " << i;
        }
    }
}

TEST (MidiCaptureGate, NotesSixtyToSixtySevenPickTheStartChoice)
{
    // The choice is the note minus 60, so 63 gives 3. Notes 59 and 68 lie just outside the range,
    // 0 and 127 at the ends of MIDI's. Those still hold the gate but carry no choice, which is
    // nullopt rather than 0, as 0 is a real choice.
    const std::vector<std::pair<int, std::optional<int>>> cases = {
        {59, std::nullopt}, {60, 0}, {61, 1}, {63, 3}, {67, 7}, {68, std::nullopt}, {0, std::nullopt},
        {127, std::nullopt}};
    for (const auto& [note, choice] : cases)
    {
        SCOPED_TRACE (note);
        MidiCapture capture;
        capture.handle (noteOn (note), false);
        EXPECT_EQ (capture.startChoice(), choice);
        capture.handle (noteOff (note), false);
        EXPECT_EQ (capture.startChoice(), std::nullopt);
    }

    // The latest note counts, and the choice goes with the gate.
    MidiCapture capture;
    // Note 62 would give 2, but 65 arrives while it is still down and gives 5. Note 72 then clears
    // the choice, although 65 is also still held: there is no falling back to an older key.
    capture.handle (noteOn (62), false);
    capture.handle (noteOn (65), true);
    EXPECT_EQ (capture.startChoice(), 5);
    capture.handle (noteOn (72), true);
    EXPECT_EQ (capture.startChoice(), std::nullopt);
    // Three keys are down here with no note-off sent, so the gate can open only if every one of
    // them is forgotten.
    capture.releaseAll();
    EXPECT_FALSE (capture.holdsGate());
}

TEST (MidiCaptureGate, ANoteWhileALoopPlaysAsksForARestart)
{
    MidiCapture capture;
    // The result of handle is the request to capture again. The first note finds no loop playing
    // and simply starts one; the second comes with the flag true and has to replace it.
    EXPECT_FALSE (capture.handle (noteOn (60), false));
    EXPECT_TRUE (capture.handle (noteOn (61), true));
    // Key 60 is still down. A release or a pedal press during a loop may change what holds the
    // gate, but does not ask for a new capture.
    EXPECT_FALSE (capture.handle (noteOff (61), true));
    EXPECT_FALSE (capture.handle (pedal (true), true));
}

TEST (MidiCaptureGate, OnlyCaptureMessagesSplitABlock)
{
    // The answer comes from the message alone, without any capture state. Note 1 shows that notes
    // outside 60..67 count as well.
    EXPECT_TRUE (MidiCapture::concernsCapture (noteOn (1)));
    EXPECT_TRUE (MidiCapture::concernsCapture (noteOff (1)));
    EXPECT_TRUE (MidiCapture::concernsCapture (pedal (true)));
    EXPECT_TRUE (MidiCapture::concernsCapture (Message::allNotesOff (3)));
    EXPECT_TRUE (MidiCapture::concernsCapture (Message::allSoundOff (3)));
    // Here 64 is the controller's value and 1 its number, so a test that mixed up the two would
    // take it for the pedal.
    EXPECT_FALSE (MidiCapture::concernsCapture (Message::controllerEvent (1, 1, 64)));
    EXPECT_FALSE (MidiCapture::concernsCapture (Message::pitchWheel (1, 0)));
    // Aftertouch carries a note number too, yet it neither presses nor releases a key.
    EXPECT_FALSE (MidiCapture::concernsCapture (Message::aftertouchChange (1, 60, 10)));
    EXPECT_FALSE (MidiCapture::concernsCapture (Message::midiClock()));
}

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A processor with its own running frame count. The input depends only on that count, so two
// players that have played the same number of frames hear identical input and their outputs can be
// compared sample by sample.
struct Player
{
    VorlProcessor processor;
    std::int64_t frame = 0;

    Player()
    {
        // prepareToPlay does not store the rate and block size in JUCE's base class, so they are
        // set first, as a host wrapper does.
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        // With the host's tempo ignored and 120 BPM set by hand, a beat is 24000 frames and a bar
        // 96000, which the expected loop lengths rely on.
        setParameter (processor, "host", 0.0f);
        setParameter (processor, "tempo", 120.0f);
    }

    // One block of input; returns the left output.
    std::vector<float> block (const juce::MidiBuffer& midi = {}, int frames = blockSize)
    {
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, drums (frame + i));
        // Moves on by the frames actually played, so the next block continues the drums without a
        // gap.
        frame += frames;
        // processBlock takes a buffer it may change, while the caller's is const and may be the
        // temporary default.
        auto copy = midi;
        processor.processBlock (buffer, copy);
        return {buffer.getReadPointer (0), buffer.getReadPointer (0) + frames};
    }

    // Gives the processor a past to capture from. The default 200 blocks are 102400 frames, a
    // little over one bar at 120 BPM.
    void warmUp (int blocks = 200)
    {
        for (int i = 0; i < blocks; ++i)
            block();
    }
};

// The sample is an offset inside the block, from 0 to its length minus 1, not a position in the
// whole run.
juce::MidiBuffer at (int sample, const Message& message)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, sample);
    return midi;
}

// Compares exactly, with no tolerance, and returns -1 when nothing differs. The loop runs to the
// length of a, so b must be at least as long.
int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return (int) i;
    return -1;
}
} // namespace

TEST (MidiCaptureProcessor, ANoteCapturesAtItsOwnSample)
{
    // The first two samples, one in the middle and the last of a 512-frame block, where an error
    // of one sample at a block's edge would show.
    for (const int position : {0, 1, 137, 511})
    {
        SCOPED_TRACE (position);
        Player played, idle;
        played.warmUp();
        idle.warmUp();

        const auto out = played.block (at (position, noteOn (72)));
        const auto dry = idle.block();
        // One index proves two things: every sample before the note is untouched, and the loop is
        // already heard at the note's own sample.
        EXPECT_EQ (firstDifference (out, dry), position);
        EXPECT_TRUE (played.processor.engineForDisplay().isLooping);
        EXPECT_TRUE (played.processor.midiHoldsLoop.load());
        // The note holds the loop beside the parameter and does not move it, so the host sees no
        // change of "capture".
        EXPECT_EQ (parameterValue (played.processor, "capture"), 0.0f);
    }
}

TEST (MidiCaptureProcessor, SameSamplesAsTheEngineSplitAtTheNote)
{
    // Note on at frame 137, note off at frame 300 of a later block: exactly
    // what the engine gives when its capture gate moves at those frames.
    Player played;
    played.warmUp();

    vorl::Engine engine;
    engine.prepare (rate);
    // The processor's current values, read in table order, give the bare engine the same settings,
    // including the manual tempo. They are read once; afterwards only the capture flag changes.
    auto settings = played.processor.makeSettings (
        [&]
        {
            std::array<float, vorl::params::count> values{};
            for (std::size_t i = 0; i < vorl::params::count; ++i)
                values[(std::size_t) i] = parameterValue (played.processor, vorl::params::table[i].id);
            return values;
        }(),
        std::nullopt);
    std::vector<float> left, right;
    // Runs any stretch of frames through the engine. `from` counts from the start of the run, so a
    // block cut in two still gets the same drums as a whole one. The engine works in place, and
    // the left channel is returned as a copy.
    const auto runEngine = [&] (std::int64_t from, int frames, bool capture)
    {
        left.resize ((std::size_t) frames);
        right.resize ((std::size_t) frames);
        for (int i = 0; i < frames; ++i)
            left[(std::size_t) i] = right[(std::size_t) i] = drums (from + i);
        settings.capture = capture;
        engine.process (left.data(), right.data(), frames, settings);
        return left;
    };
    // The same 200 blocks the player warmed up with, so both have recorded the same past; the
    // output is not needed.
    for (int i = 0; i < 200; ++i)
        runEngine (i * blockSize, blockSize, false);

    std::vector<float> expected, got;
    auto append = [] (std::vector<float>& to, const std::vector<float>& part)
    { to.insert (to.end(), part.begin(), part.end()); };

    // The note falls on frame 102400 + 137 = 102537, which cuts its block into 137 and 375 frames.
    // The release cuts a block 20 later into 300 and 212.
    const std::int64_t noteBlock = 200 * blockSize;
    append (expected, runEngine (noteBlock, 137, false));
    append (expected, runEngine (noteBlock + 137, blockSize - 137, true));
    for (int i = 1; i < 20; ++i)
        append (expected, runEngine (noteBlock + i * blockSize, blockSize, true));
    append (expected, runEngine (noteBlock + 20 * blockSize, 300, true));
    append (expected, runEngine (noteBlock + 20 * blockSize + 300, blockSize - 300, false));
    // One whole block after the release, so the return to the input is compared too.
    append (expected, runEngine (noteBlock + 21 * blockSize, blockSize, false));

    // A note outside 60..67: the start length stays the parameter's.
    append (got, played.block (at (137, noteOn (72))));
    for (int i = 1; i < 20; ++i)
        append (got, played.block());
    append (got, played.block (at (300, noteOff (72))));
    append (got, played.block());

    // Both hold 22 blocks, or 11264 samples. The sizes must match before firstDifference indexes
    // one by the other's length.
    ASSERT_EQ (got.size(), expected.size());
    EXPECT_EQ (firstDifference (got, expected), -1);
    EXPECT_FALSE (played.processor.engineForDisplay().isLooping);
    EXPECT_FALSE (played.processor.midiHoldsLoop.load());
}

TEST (MidiCaptureProcessor, NotesPickTheStartLengthWithoutTouchingTheParameter)
{
    // 120 BPM at 48 kHz: a beat is 24000 frames; `start` stays at "1/4".
    const std::vector<std::pair<int, std::int32_t>> cases = {
        {60, 96000}, {61, 48000}, {62, 24000}, {63, 12000}, {64, 6000},
        {65, 3000},  {66, 1500},  {67, 750},   {59, 24000}, {68, 24000}};
    for (const auto& [note, frames] : cases)
    {
        SCOPED_TRACE (note);
        Player player;
        player.warmUp (400); // more than a bar recorded
        player.block (at (10, noteOn (note)));
        ASSERT_TRUE (player.processor.engineForDisplay().isLooping);
        EXPECT_EQ (player.processor.engineForDisplay().startLength, frames);
        // Index 2 is "1/4": the note's choice applies to the loop and is not written back.
        EXPECT_EQ (parameterValue (player.processor, "start"), 2.0f);
    }
}

TEST (MidiCaptureProcessor, AnotherNoteWhileALoopPlaysCapturesAgain)
{
    Player player;
    player.warmUp (400);
    player.block (at (0, noteOn (62)));
    // The loop has run for 11 blocks, 5632 frames, so the second key arrives inside the first pass
    // of 24000.
    for (int i = 0; i < 10; ++i)
        player.block();
    ASSERT_EQ (player.processor.engineForDisplay().startLength, 24000);

    // A second key: the loop fades out and the region is captured again at
    // the new key's length, while both keys hold it.
    std::vector<float> out = player.block (at (100, noteOn (64)));
    // Four more blocks leave time for the fade and the new capture before the state is read.
    for (int i = 0; i < 4; ++i)
    {
        const auto more = player.block();
        out.insert (out.end(), more.begin(), more.end());
    }
    EXPECT_TRUE (player.processor.engineForDisplay().isLooping);
    EXPECT_EQ (player.processor.engineForDisplay().startLength, 6000);
    for (const float s : out)
        ASSERT_TRUE (std::isfinite (s));

    // Releasing one key keeps it; the last one lets it go.
    player.block (at (5, noteOff (62)));
    EXPECT_TRUE (player.processor.midiHoldsLoop.load());
    player.block (at (5, noteOff (64)));
    EXPECT_FALSE (player.processor.midiHoldsLoop.load());
    // The hold ends in the note-off's own block, but the loop is checked two blocks later, once it
    // has had time to fade.
    for (int i = 0; i < 2; ++i)
        player.block();
    EXPECT_FALSE (player.processor.engineForDisplay().isLooping);
}

TEST (MidiCaptureProcessor, MessagesThatDoNotConcernTheCaptureChangeNoSample)
{
    // Pitch bends, other controllers and a lone pedal: not one sample differs
    // from blocks without MIDI, so a split block sounds like a whole one.
    Player withMidi, without;
    withMidi.warmUp (50);
    without.warmUp (50);
    // Both loops are started by the parameter, so the comparison covers a playing loop and not
    // just the dry input.
    setParameter (withMidi.processor, "capture", 1.0f);
    setParameter (without.processor, "capture", 1.0f);

    for (int i = 0; i < 40; ++i)
    {
        juce::MidiBuffer midi;
        midi.addEvent (Message::pitchWheel (1, 9000), 3);
        midi.addEvent (Message::controllerEvent (1, 1, 20), 100);
        // The pedal goes down on even blocks and up on odd ones, one sample later each time, so
        // the place where a block may be split moves from 200 to 239.
        midi.addEvent (pedal (i % 2 == 0), 200 + i);
        midi.addEvent (Message::allNotesOff (2), 401);
        ASSERT_EQ (firstDifference (withMidi.block (midi), without.block()), -1) << "block " << i;
    }
    EXPECT_TRUE (withMidi.processor.engineForDisplay().isLooping);
}

TEST (MidiCaptureProcessor, ReleaseFromTheEditorAndResetLetGo)
{
    for (const bool byReset : {false, true})
    {
        SCOPED_TRACE (byReset ? "reset" : "editor");
        Player player;
        player.warmUp (50);
        player.block (at (0, noteOn (60)));
        ASSERT_TRUE (player.processor.midiHoldsLoop.load());

        // Preparing again resets the processor at once. The editor's way only raises an atomic
        // flag, which takes effect when later blocks are processed.
        if (byReset)
            player.processor.prepareToPlay (rate, blockSize);
        else
            player.processor.midiReleaseRequested.store (true);
        for (int i = 0; i < 2; ++i)
            player.block();
        EXPECT_FALSE (player.processor.midiHoldsLoop.load());
        EXPECT_FALSE (player.processor.engineForDisplay().isLooping);

        // The key that was down no longer counts: its note-off changes nothing,
        // and the next note captures as usual.
        player.block (at (0, noteOff (60)));
        EXPECT_FALSE (player.processor.engineForDisplay().isLooping);
        player.block (at (7, noteOn (61)));
        EXPECT_TRUE (player.processor.engineForDisplay().isLooping);
    }
}
