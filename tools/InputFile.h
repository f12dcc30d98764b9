#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

// Plain C++ over libsndfile, without JUCE, so the input fuzzer links it alone.
namespace vorl::render
{

// An input that cannot be opened or decoded; the message names it.
struct InputError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The bytes of an input: a file read with pread, or memory (the fuzzer's).
class InputBytes
{
  public:
    virtual ~InputBytes() = default;
    virtual std::int64_t size() const = 0;
    // Copies up to `n` bytes from `offset`; returns how many, 0 at the end or on an error.
    virtual std::int64_t readAt (std::int64_t offset, void* destination, std::int64_t n) = 0;
};

// Throws InputError when the path is not a regular file that can be opened.
std::unique_ptr<InputBytes> bytesOfFile (const std::string& path);
std::unique_ptr<InputBytes> bytesInMemory (const void* data, size_t size);

// A sound file decoded by libsndfile, which refuses what it cannot decode
// right instead of guessing, and reads WAV, AIFF, FLAC, Ogg Vorbis, Opus,
// MP3 and more. Reads from the start, block after block.
class InputFile
{
  public:
    // Asked while the frames of a compressed file are counted; true gives up.
    using StopRequest = std::function<bool()>;

    // Throws InputError (naming `name`) when the bytes are not a sound file
    // libsndfile decodes, or the count was stopped.
    InputFile (std::unique_ptr<InputBytes> bytes, const std::string& name, const StopRequest& stop = {});
    ~InputFile();

    double sampleRate() const { return rate; }
    int numChannels() const { return channels; }
    // What the header says, and the frames that are really there.
    std::int64_t claimedFrames() const { return claimed; }
    std::int64_t lengthFrames() const { return held; }

    // Reads the next `n` frames into the first `n` samples of each channel;
    // returns how many there were: fewer at the end of the frames counted,
    // or where the data gave out since.
    int read (float* const* channelData, int n);

    struct Source; // libsndfile's view of the bytes

  private:
    struct Closer
    {
        void operator() (SNDFILE* sound) const;
    };

    void open();

    std::unique_ptr<InputBytes> bytes;
    std::unique_ptr<Source> source;
    std::string name;
    std::unique_ptr<SNDFILE, Closer> sound;
    double rate = 0.0;
    int channels = 0;
    std::int64_t claimed = 0;
    std::int64_t held = 0;
    std::int64_t delivered = 0;
    std::vector<float> interleaved;
};

} // namespace vorl::render
