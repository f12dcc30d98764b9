// Following the host's transport: when it starts playing or jumps, the
// processor lines the engine up with the host's position, so a bounce of the
// same session gives the same audio however long the plug-in ran before,
// in hosts that report a position every block and in hosts (LV2 in Ardour)
// that report one only when the transport changes.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vorl::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

class TransportPlayHead : public juce::AudioPlayHead
{
  public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!reports)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (frame);
        info.setBpm (120.0);
        return info;
    }

    bool reports = true;
    bool playing = false;
    juce::int64 frame = 0;
};

struct Session
{
    VorlProcessor processor;
    TransportPlayHead playHead;

    Session()
    {
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        setParameter (processor, "chorus", 0.8f);
        setParameter (processor, "phaser", 0.8f);
        setParameter (processor, "start", 3.0f); // "1/8"
    }

    // One block at the play head's frame (silence while stopped), then the
    // frame moves on if the transport plays.
    std::vector<float> block()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, playHead.playing ? drums (playHead.frame + i) : 0.0f);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        if (playHead.playing)
            playHead.frame += blockSize;
        return {buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize};
    }

    // Plays from `from` for `blocks` blocks with a capture automated at
    // block 100; returns the output.
    std::vector<float> play (juce::int64 from, int blocks, bool reportEveryBlock = true)
    {
        playHead.playing = true;
        playHead.frame = from;
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            playHead.reports = reportEveryBlock || b == 0;
            setParameter (processor, "capture", b >= 100 ? 1.0f : 0.0f);
            const auto part = block();
            out.insert (out.end(), part.begin(), part.end());
        }
        return out;
    }

    void idle (int blocks)
    {
        playHead.playing = false;
        playHead.reports = true;
        for (int b = 0; b < blocks; ++b)
            block();
    }
};
} // namespace

TEST (Transport, TheSameStartGivesTheSameBounceWhateverTheIdleTime)
{
    Session reference;
    reference.idle (10);
    const auto expected = reference.play (192000, 300);

    for (const int idleBlocks : {0, 1, 37, 400})
    {
        SCOPED_TRACE (idleBlocks);
        Session session;
        session.idle (idleBlocks);
        EXPECT_EQ (session.play (192000, 300), expected);
    }
}

TEST (Transport, AHostThatReportsOnlyTheStartBouncesTheSame)
{
    // JUCE's LV2 wrapper has a position only in blocks where the host sent
    // one: the blocks in between continue the timeline, they are no jumps.
    Session everyBlock, onlyAtStart;
    everyBlock.idle (3);
    onlyAtStart.idle (50);
    EXPECT_EQ (onlyAtStart.play (192000, 300, false), everyBlock.play (192000, 300, true));
}

TEST (Transport, AJumpLinesUpAgain)
{
    // Playing elsewhere, then located to 192000 without stopping: the same
    // as starting there, once the capture's region lies after the jump.
    Session jumped, started;
    jumped.idle (5);
    jumped.playHead.playing = true;
    jumped.playHead.frame = 7777;
    for (int b = 0; b < 20; ++b)
        jumped.block();
    started.idle (1);
    EXPECT_EQ (jumped.play (192000, 300), started.play (192000, 300));
}
