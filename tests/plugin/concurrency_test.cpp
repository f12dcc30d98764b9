// The processor's threads at work together, as in a host: audio blocks on
// one thread; state saves and loads, automation and capture gestures on a
// second; the editor with its timer and painting on the message thread.
// Run under ThreadSanitizer (scripts/sanitizers.sh) this finds data races;
// in a plain build it checks that the audio stays finite throughout.

#include "plugin/LoopPicture.h"
#include "plugin/VorlProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#if !JUCE_MODAL_LOOPS_PERMITTED
namespace juce
{
// JUCE's own step of its message loop (juce_linux_Messaging.cpp), used by
// runDispatchLoopUntil when modal loops are built in.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace
{

void pumpMessages (int milliseconds)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
#else
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
#endif
}

TEST (Concurrency, AudioStateAutomationAndEditorRunTogether)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    VorlProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, nonFiniteSamples{0}, hostCalls{0};

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            double phase = 0.0;
            while (!stop.load())
            {
                for (int i = 0; i < blockSize; ++i, phase += 0.03)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, 0.5f * (float) std::sin (phase + ch));
                processor.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        if (!std::isfinite (buffer.getSample (ch, i)))
                            ++nonFiniteSamples;
                ++blocks;
            }
        });

    std::thread host (
        [&]
        {
            std::mt19937 rng (12345);
            auto& params = processor.getParameters();
            bool captureOn = false;
            while (!stop.load())
            {
                switch (rng() % 4u)
                {
                case 0:
                {
                    juce::MemoryBlock state;
                    processor.getStateInformation (state);
                    processor.setStateInformation (state.getData(), (int) state.getSize());
                    break;
                }
                case 1:
                    captureOn = !captureOn;
                    processor.parameters.getParameter ("capture")->setValueNotifyingHost (captureOn ? 1.0f
                                                                                                    : 0.0f);
                    break;
                default:
                    params[1 + (int) (rng() % (unsigned) (params.size() - 1))]->setValueNotifyingHost (
                        std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
                    break;
                }
                ++hostCalls;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    // The editor belongs to the message thread, which is this one.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    juce::Image canvas (juce::Image::ARGB, 800, 800, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    int round = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        pumpMessages (20);
        // Painting reads the values the audio thread publishes; resizing
        // stores the editor's scale, which saving reads on the host thread.
        juce::Graphics g (canvas);
        editor->paintEntireComponent (g, false);
        if (++round % 10 == 0)
            editor->setSize (editor->getWidth() + (round % 20 == 0 ? 10 : -10), editor->getHeight());
    }

    stop.store (true);
    audio.join();
    host.join();
    editor.reset();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (hostCalls.load(), 100);
    EXPECT_EQ (nonFiniteSamples.load(), 0);
}

// The editor's copies of the loop's picture while the audio thread
// publishes: each copy is one block's state, never parts of two.
TEST (Concurrency, LoopPictureCopiesAreWholeWhileTheAudioThreadPublishes)
{
    LoopPicture picture;
    std::atomic<bool> stop{false};

    std::thread audio (
        [&]
        {
            constexpr int blockSize = 256;
            vorl::Engine engine;
            engine.prepare (48000.0);
            vorl::Settings settings;
            settings.startBeats = 2.0;
            settings.endBeats = 0.0625;
            settings.sweepBeats = 4.0;
            std::vector<float> left (blockSize), right (blockSize);
            std::int64_t frame = 0;
            for (int block = 0; !stop.load(); ++block)
            {
                for (std::size_t i = 0; i < left.size(); ++i, ++frame)
                {
                    left[i] = 0.5f * (float) std::sin (0.01 * (double) frame);
                    right[i] = 0.5f * (float) std::cos (0.017 * (double) frame);
                }
                // A capture every 400 blocks, released for the last 40 of them.
                settings.capture = block % 400 >= 40 && block > 200;
                engine.process (left.data(), right.data(), blockSize, settings);
                picture.publish (engine, blockSize);
            }
        });

    // Bin k ends at frame (k + 1) * region / bins.
    const auto binEnd = [] (const LoopPicture::Snapshot& s, std::int64_t k)
    { return k * s.regionFrames / s.bins; };

    int copies = 0, loopingCopies = 0, torn = 0;
    LoopPicture::Snapshot s;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (!picture.read (s))
            continue;
        ++copies;
        if (!s.looping)
            continue;
        ++loopingCopies;
        const bool whole = s.playPosition < s.loopLength && s.loopLength <= s.regionFrames &&
                           s.filledBins <= s.bins && binEnd (s, s.filledBins) <= s.scannedFrames &&
                           (s.filledBins == s.bins || binEnd (s, s.filledBins + 1) > s.scannedFrames);
        torn += whole ? 0 : 1;
    }
    stop.store (true);
    audio.join();

    EXPECT_GT (loopingCopies, 0);
    EXPECT_GT (copies, loopingCopies);
    EXPECT_EQ (torn, 0);
}

} // namespace
