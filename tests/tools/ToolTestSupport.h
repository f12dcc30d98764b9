#pragma once

#include "support/JuceEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace vorl::test
{

// The processor's parameter tree and the editor need JUCE's message manager.
inline const auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// A fresh folder per test, removed afterwards. Named by a UUID: ctest runs
// test processes side by side, and a name picked as "not there yet" can be
// picked by two of them at once.
class TempFolder
{
  public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vorl-render-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            result.add (f.getFileName());
        result.sort (false);
        return result;
    }

    juce::File folder;
};

// Short drum-like bursts: decaying noise every `period` frames, different on
// each channel, so a loop and its onset differ visibly from the input.
inline juce::AudioBuffer<float> burstSignal (int channels, int frames, int period)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    juce::Random random (1234);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            const int phase = i % period;
            const float envelope = std::exp (-(float) phase / (float) (period / 8));
            buffer.setSample (ch, i,
                              0.7f * envelope * (random.nextFloat() * 2.0f - 1.0f) * (ch == 0 ? 1.0f : 0.8f));
        }
    return buffer;
}

inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                      int bits = 32)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

struct WavContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool floatingPoint = false;
};

inline WavContents readWav (const juce::File& file)
{
    WavContents result;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return result;
    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = reader->bitsPerSample;
    result.floatingPoint = reader->usesFloatingPointData;
    result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return result;
}

} // namespace vorl::test
