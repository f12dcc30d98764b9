#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vorl::render
{

// The sound file formats the renderer writes, picked by the output's extension.
enum class SoundFormat
{
    wav,  // 32-bit float
    flac, // 24-bit
    aiff  // 24-bit
};

// The format for `requested`, by its extension (any case). A device such as
// /dev/null without one takes WAV. Throws RenderError, naming `option` and
// the formats it can write, for any other extension.
SoundFormat soundFormatFor (const juce::File& requested, bool isDevice, const juce::String& option);

// A writer that owns `stream` from then on; throws RenderError if the format
// cannot take this rate or channel count.
std::unique_ptr<juce::AudioFormatWriter> createSoundWriter (SoundFormat format,
                                                            std::unique_ptr<juce::OutputStream> stream,
                                                            double sampleRate, int numChannels);

} // namespace vorl::render
