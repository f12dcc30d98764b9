// Notes capture in the built plug-ins, hosted by JUCE: the VST3's event bus
// and the LV2's atom port deliver the note to its sample in the block.

#include "HostSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using vorl::host::Format;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int fadeFrames = 240; // the loop gate's 5 ms

class MidiCaptureHosted : public testing::TestWithParam<Format>
{
  protected:
    void SetUp() override
    {
        instance = vorl::host::createInstance (GetParam(), rate, blockSize);
        instance->prepareToPlay (rate, blockSize);
    }
    void TearDown() override { instance->releaseResources(); }

    // One block of a sine with bursts on it; the block's input stays in `input`.
    juce::AudioBuffer<float> block (const juce::MidiBuffer& events = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto n = (double) (frame + i);
            const auto burst = std::fmod (n, 6000.0) < 400.0 ? 0.5 * std::sin (0.9 * n) : 0.0;
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, (float) (0.2 * std::sin (0.01 * n) + burst));
        }
        frame += blockSize;
        input.makeCopyOf (buffer);
        auto midi = events;
        instance->processBlock (buffer, midi);
        return buffer;
    }

    // Frames where the output is not the input (a loop sounds there).
    std::vector<int> changedFrames (const juce::AudioBuffer<float>& output) const
    {
        std::vector<int> frames;
        for (int i = 0; i < blockSize; ++i)
            if (output.getSample (0, i) != input.getSample (0, i))
                frames.push_back (i);
        return frames;
    }

    static juce::MidiBuffer at (int sample, const juce::MidiMessage& message)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, sample);
        return midi;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> input;
    juce::int64 frame = 0;
};

TEST_P (MidiCaptureHosted, ANoteCapturesAtItsSampleAndItsNoteOffReleasesAtItsOwn)
{
    ASSERT_TRUE (instance->acceptsMidi());
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (changedFrames (block()).empty()) << "no loop, the output is the input";

    const auto captured = changedFrames (block (at (137, juce::MidiMessage::noteOn (3, 72, 0.7f))));
    ASSERT_FALSE (captured.empty());
    EXPECT_EQ (captured.front(), 137);

    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE (changedFrames (block()).empty()) << "the note holds the loop";

    const auto released = changedFrames (block (at (200, juce::MidiMessage::noteOff (3, 72))));
    ASSERT_FALSE (released.empty());
    EXPECT_EQ (released.front(), 0);
    EXPECT_GE (released.back(), 200);
    EXPECT_LE (released.back(), 200 + fadeFrames);
    EXPECT_TRUE (changedFrames (block()).empty()) << "released: the output is the input again";
}

INSTANTIATE_TEST_SUITE_P (Formats, MidiCaptureHosted, testing::ValuesIn (vorl::host::allFormats),
                          [] (const auto& info)
                          { return std::string (vorl::host::formatName (info.param)); });
} // namespace
