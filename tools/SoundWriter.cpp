#include "SoundWriter.h"

#include "RenderOptions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vorl::render
{

namespace
{
// A 32-bit float WAV with the plain 18-byte fmt chunk (cbSize 0) and the
// fact chunk that non-PCM data calls for. JUCE writes float data under a
// 16-byte fmt chunk for mono and stereo, which sox warns about on every file.
class FloatWavWriter : public juce::AudioFormatWriter
{
  public:
    FloatWavWriter (juce::OutputStream* out, double rate, int channels)
        : AudioFormatWriter (out, "WAV file", rate, (unsigned int) channels, 32)
    {
        usesFloatingPointData = true;
        headerStart = output->getPosition();
        writeHeader();
    }

    ~FloatWavWriter() override
    {
        // The sizes are known only now; a stream that cannot seek keeps the
        // placeholder ones.
        if (output->setPosition (headerStart))
            writeHeader();
        output->flush();
    }

    bool write (const int** samples, int numSamples) override
    {
        // Floats arrive behind int pointers, as JUCE hands them to a float format.
        const auto* const* channels = reinterpret_cast<const float* const*> (samples);
        interleaved.resize ((size_t) numSamples * numChannels);
        for (int i = 0; i < numSamples; ++i)
            for (unsigned int ch = 0; ch < numChannels; ++ch)
                interleaved[(size_t) i * numChannels + ch] = juce::ByteOrder::swapIfBigEndian (
                    channels[ch] != nullptr ? asBits (channels[ch][i]) : 0u);
        frames += (juce::uint64) numSamples;
        return output->write (interleaved.data(), interleaved.size() * sizeof (juce::uint32));
    }

  private:
    static juce::uint32 asBits (float value)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    }

    void writeHeader()
    {
        constexpr juce::uint64 headerBytes = 4 + (8 + 18) + (8 + 4) + 8;
        const auto blockAlign = (juce::uint64) numChannels * 4;
        // Past 4 GB the sizes saturate, which readers take as "to the end".
        const auto clamp = [] (juce::uint64 n)
        { return (int) (juce::uint32) std::min<juce::uint64> (n, 0xffffffffu); };
        const auto dataBytes = frames * blockAlign;

        output->write ("RIFF", 4);
        output->writeInt (clamp (headerBytes + dataBytes));
        output->write ("WAVEfmt ", 8);
        output->writeInt (18);
        output->writeShort (3); // WAVE_FORMAT_IEEE_FLOAT
        output->writeShort ((short) numChannels);
        output->writeInt ((int) sampleRate);
        output->writeInt ((int) (sampleRate * (double) blockAlign));
        output->writeShort ((short) blockAlign);
        output->writeShort (32);
        output->writeShort (0); // cbSize: no extension
        output->write ("fact", 4);
        output->writeInt (4);
        output->writeInt (clamp (frames));
        output->write ("data", 4);
        output->writeInt (clamp (dataBytes));
    }

    juce::int64 headerStart = 0;
    juce::uint64 frames = 0;
    std::vector<juce::uint32> interleaved;
};
} // namespace

SoundFormat soundFormatFor (const juce::File& requested, bool isDevice, const juce::String& option)
{
    const auto extension = requested.getFileExtension().toLowerCase();
    if (extension == ".wav" || (extension.isEmpty() && isDevice))
        return SoundFormat::wav;
    if (extension == ".flac")
        return SoundFormat::flac;
    if (extension == ".aiff" || extension == ".aif")
        return SoundFormat::aiff;
    throw RenderError ((option + ": cannot write '" + requested.getFullPathName() +
                        "': the extension picks the format, one of .wav, .flac, .aiff or .aif")
                           .toStdString());
}

std::unique_ptr<juce::AudioFormatWriter> createSoundWriter (SoundFormat format,
                                                            std::unique_ptr<juce::OutputStream> stream,
                                                            double sampleRate, int numChannels)
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    switch (format)
    {
    case SoundFormat::wav:
    {
        writer = std::make_unique<FloatWavWriter> (stream.get(), sampleRate, numChannels);
        break;
    }
    case SoundFormat::flac:
    {
        juce::FlacAudioFormat flac;
        writer.reset (flac.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 24, {}, 0));
        break;
    }
    case SoundFormat::aiff:
    {
        juce::AiffAudioFormat aiff;
        writer.reset (aiff.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 24, {}, 0));
        break;
    }
    }
    if (writer == nullptr)
        throw RenderError ("cannot create a writer for " + juce::String (numChannels).toStdString() +
                           " channels at " + juce::String (sampleRate).toStdString() + " Hz in this format");
    stream.release(); // the writer owns it now
    return writer;
}

} // namespace vorl::render
