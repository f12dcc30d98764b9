// Capture on the grid, through the processor: a capture from automation or a
// note acts on the grid line at every block size, with a host that plays on,
// loops back or changes tempo, and without a host position (a grid counted
// from the reset). "Last" loops the stretch that ends there, from its start;
// "Next" sounds as an unquantized note on the line would.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

using namespace vorl::test;

namespace
{
constexpr double rate = 48000.0;
constexpr float quarterGrid = 3.0f; // "1/4" in the quantize menu
constexpr int noteNumber = 40;      // a note that leaves the start length alone

// A host's timeline: position in beats and tempo at a frame, and the frames
// where it cuts a block short (its loop end, its tempo change).
struct Timeline
{
    std::function<double (std::int64_t)> beatsAt;
    std::function<double (std::int64_t)> bpmAt = [] (std::int64_t) { return 120.0; };
    std::vector<std::int64_t> cuts;
};

class TimelinePlayHead : public juce::AudioPlayHead
{
  public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (timeline == nullptr)
            return {};
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (frame);
        info.setPpqPosition (timeline->beatsAt (frame));
        info.setBpm (timeline->bpmAt (frame));
        return info;
    }

    const Timeline* timeline = nullptr;
    std::int64_t frame = 0;
};

// How a capture is asked for: the capture switch automated from the block
// that holds `frame` on, or a note at `frame` itself.
enum class Source
{
    automation,
    note
};

enum class Mode
{
    last,
    next
};

constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

struct Session
{
    VorlProcessor processor;
    TimelinePlayHead playHead;
    int blockSize;

    Session (int size, const Timeline* timeline, float quantize, Mode mode) : blockSize (size)
    {
        playHead.timeline = timeline;
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        setParameter (processor, "quantize", quantize);
        setParameter (processor, "captureMode", mode == Mode::next ? 1.0f : 0.0f);
        setParameter (processor, "start", 3.0f); // "1/8"
    }

    // Plays `total` frames of the drum input, asking for a capture at
    // `captureFrame` and a release at `releaseFrame`; returns the left output.
    std::vector<float> play (std::int64_t total, std::int64_t captureFrame, Source source,
                             std::int64_t releaseFrame = std::numeric_limits<std::int64_t>::max())
    {
        std::vector<float> out;
        for (std::int64_t start = 0; start < total;)
        {
            std::int64_t end = std::min (start + blockSize, total);
            if (playHead.timeline != nullptr)
                for (const auto cut : playHead.timeline->cuts)
                    if (cut > start && cut < end)
                        end = cut;
            const int frames = (int) (end - start);
            juce::AudioBuffer<float> buffer (2, frames);
            for (int i = 0; i < frames; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, drums (start + i));
            juce::MidiBuffer midi;
            if (source == Source::automation)
                setParameter (processor, "capture", end > captureFrame && end <= releaseFrame ? 1.0f : 0.0f);
            if (source == Source::note && captureFrame >= start && captureFrame < end)
                midi.addEvent (juce::MidiMessage::noteOn (1, noteNumber, 0.8f), (int) (captureFrame - start));
            if (source == Source::note && releaseFrame >= start && releaseFrame < end)
                midi.addEvent (juce::MidiMessage::noteOff (1, noteNumber), (int) (releaseFrame - start));
            playHead.frame = start;
            processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + frames);
            start = end;
        }
        return out;
    }
};

std::int64_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    const auto at = std::mismatch (a.begin(), a.end(), b.begin(), b.end());
    return at.first == a.end() ? -1 : at.first - a.begin();
}

// A press at `press` asks for a capture that counts for the grid line at
// `line` and acts at `acts`. "Last" starts its loop at `acts`, from the start
// of the stretch that ends there (no onset search); "Next" sounds exactly as
// an unquantized note on the line does: the live pass, then the first repeat
// one loop length after the line.
void expectCaptureAt (const Timeline* timeline, std::int64_t press, std::int64_t line, std::int64_t acts,
                      std::int64_t total)
{
    for (const int blockSize : {1, 37, 256, 512})
    {
        const auto dry = Session (blockSize, timeline, 0.0f, Mode::last).play (total, never, Source::note);
        Session nextOnTheLine (blockSize, timeline, 0.0f, Mode::next);
        const auto expectedNext = nextOnTheLine.play (total, line, Source::note);
        ASSERT_EQ (firstDifference (expectedNext, dry),
                   line + nextOnTheLine.processor.engineForDisplay().startLength);

        for (const auto source : {Source::automation, Source::note})
        {
            SCOPED_TRACE (testing::Message()
                          << "block " << blockSize << (source == Source::note ? " note" : " automation"));
            Session last (blockSize, timeline, quarterGrid, Mode::last);
            EXPECT_EQ (firstDifference (last.play (total, press, source), dry), acts);
            EXPECT_TRUE (last.processor.engineForDisplay().isLooping);
            EXPECT_EQ (last.processor.engineForDisplay().view().onsetOffset, 0);

            Session next (blockSize, timeline, quarterGrid, Mode::next);
            EXPECT_TRUE (next.play (total, press, source) == expectedNext);
        }
    }
    if (press != line)
    {
        Session unquantized (256, timeline, 0.0f, Mode::next);
        EXPECT_FALSE (unquantized.play (total, press, Source::note) ==
                      Session (256, timeline, 0.0f, Mode::next).play (total, line, Source::note));
    }
}

Timeline steadyFrom (double fromBeats)
{
    Timeline timeline;
    timeline.beatsAt = [fromBeats] (std::int64_t frame) { return fromBeats + (double) frame / 24000.0; };
    return timeline;
}
} // namespace

TEST (QuantizeProcessor, ACaptureActsOnTheNextBeat)
{
    // From beat 0.5 at 120 BPM, a press at frame 3000 waits for beat 1,
    // frame 12000.
    const auto timeline = steadyFrom (0.5);
    expectCaptureAt (&timeline, 3000, 12000, 12000, 30000);
}

TEST (QuantizeProcessor, ACaptureFollowsTheHostsLoopJump)
{
    // The host plays beats 2.3..2.6 and jumps back to 1.8: a press at beat
    // 2.45 acts on beat 2.0 after the jump, not on beat 3.
    Timeline timeline;
    constexpr std::int64_t loopEnd = 7200; // 0.3 beats
    timeline.beatsAt = [] (std::int64_t frame)
    { return frame < loopEnd ? 2.3 + (double) frame / 24000.0 : 1.8 + (double) (frame - loopEnd) / 24000.0; };
    timeline.cuts = {loopEnd};
    expectCaptureAt (&timeline, 3600, loopEnd + 4800, loopEnd + 4800, 30000);
}

TEST (QuantizeProcessor, ACaptureFollowsATempoChange)
{
    // 120 BPM until frame 6000 (beat 0.25), then 90 BPM (32000 frames a
    // beat): beat 1 falls 24000 frames after the change, not 18000.
    Timeline timeline;
    constexpr std::int64_t change = 6000;
    timeline.beatsAt = [] (std::int64_t frame)
    { return frame < change ? (double) frame / 24000.0 : 0.25 + (double) (frame - change) / 32000.0; };
    timeline.bpmAt = [] (std::int64_t frame) { return frame < change ? 120.0 : 90.0; };
    timeline.cuts = {change};
    expectCaptureAt (&timeline, 7000, change + 24000, change + 24000, 60000);
}

TEST (QuantizeProcessor, WithoutAHostTheGridCountsFromTheReset)
{
    // No play head position: MANUAL BPM (120) counts beats from the reset at
    // the first block; a press at frame 30000 acts on beat 2, frame 48000.
    expectCaptureAt (nullptr, 30000, 48000, 48000, 70000);
}

TEST (QuantizeProcessor, APressJustAfterABeatActsAtOnceALaterOneWaits)
{
    // 2496 frames (52 ms) after beat 7 is within the 60 ms window: the
    // capture counts for beat 7 and does not wait for beat 8 ("Last" loops
    // at once, "Next" begins on beat 7 from what was recorded since). 3776
    // frames (79 ms) after beat 3 is not: it waits for beat 4. The presses
    // fall on a block start at every block size, so the automation is there
    // too.
    const auto timeline = steadyFrom (0.0);
    expectCaptureAt (&timeline, 170496, 168000, 170496, 190000);
    expectCaptureAt (&timeline, 75776, 96000, 96000, 110000);
}

TEST (QuantizeProcessor, AReleaseActsOnTheNextBeat)
{
    // A "Next" capture on beat 1 (frame 12000 from beat 0.5) acts at once
    // and loops from beat 1.5; a release at frame 40000 (beat 2.17, past the
    // window) waits for beat 3.
    const auto timeline = steadyFrom (0.5);
    constexpr std::int64_t total = 70000;
    for (const int blockSize : {1, 37, 256, 512})
    {
        SCOPED_TRACE (blockSize);
        Session reference (blockSize, &timeline, 0.0f, Mode::next);
        const auto expected = reference.play (total, 12000, Source::note, 60000);
        Session session (blockSize, &timeline, quarterGrid, Mode::next);
        EXPECT_TRUE (session.play (total, 12000, Source::note, 40000) == expected);
        Session unquantized (blockSize, &timeline, 0.0f, Mode::next);
        EXPECT_FALSE (unquantized.play (total, 12000, Source::note, 40000) == expected);
    }
}

TEST (QuantizeProcessor, ArmedIsShownUntilTheLine)
{
    const auto timeline = steadyFrom (0.5);
    Session session (512, &timeline, quarterGrid, Mode::last);
    session.play (6000, 3000, Source::automation);
    EXPECT_TRUE (session.processor.captureArmed.load());
    EXPECT_FALSE (session.processor.engineForDisplay().isLooping);
    Session whole (512, &timeline, quarterGrid, Mode::last);
    whole.play (14000, 3000, Source::automation);
    EXPECT_FALSE (whole.processor.captureArmed.load());
    EXPECT_TRUE (whole.processor.engineForDisplay().isLooping);
}
