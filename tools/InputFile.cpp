#include "InputFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorl::render
{

namespace
{
class FileBytes : public InputBytes
{
  public:
    explicit FileBytes (int descriptor) : fd (descriptor) {}
    ~FileBytes() override { ::close (fd); }

    std::int64_t size() const override
    {
        struct stat info = {};
        return fstat (fd, &info) == 0 ? (std::int64_t) info.st_size : 0;
    }

    std::int64_t readAt (std::int64_t offset, void* destination, std::int64_t n) override
    {
        std::int64_t done = 0;
        while (done < n)
        {
            const auto got = ::pread (fd, static_cast<char*> (destination) + done, (size_t) (n - done),
                                      (off_t) (offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }

  private:
    int fd;
};

class MemoryBytes : public InputBytes
{
  public:
    MemoryBytes (const void* d, size_t n) : data (static_cast<const char*> (d)), length ((std::int64_t) n) {}

    std::int64_t size() const override { return length; }

    std::int64_t readAt (std::int64_t offset, void* destination, std::int64_t n) override
    {
        if (offset < 0 || offset >= length)
            return 0;
        n = std::min (n, length - offset);
        std::memcpy (destination, data + offset, (size_t) n);
        return n;
    }

  private:
    const char* data;
    std::int64_t length;
};

std::uint32_t littleEndian32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 |
           (std::uint32_t) p[3] << 24;
}

std::uint32_t bigEndian32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[3] | (std::uint32_t) p[2] << 8 | (std::uint32_t) p[1] << 16 |
           (std::uint32_t) p[0] << 24;
}

// The frame count a WAV or AIFF header states, which libsndfile trims to the
// data the file holds; -1 when the header has none. A few hundred chunks are
// walked at most, so a file of empty chunks cannot keep this busy.
std::int64_t framesInHeader (InputBytes& bytes)
{
    std::uint8_t head[12] = {};
    if (bytes.readAt (0, head, 12) != 12)
        return -1;
    const bool wave = std::memcmp (head, "RIFF", 4) == 0 && std::memcmp (head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp (head, "FORM", 4) == 0 &&
                      (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
    if (!wave && !aiff)
        return -1;

    std::int64_t blockAlign = 0;
    std::int64_t at = 12;
    for (int chunk = 0; chunk < 256; ++chunk)
    {
        // The chunk's id and size, and as much of its body as the fields read.
        std::uint8_t header[8 + 14] = {};
        const auto got = bytes.readAt (at, header, sizeof (header));
        if (got < 8)
            return -1;
        const auto size = wave ? littleEndian32 (header + 4) : bigEndian32 (header + 4);
        if (aiff && std::memcmp (header, "COMM", 4) == 0)
            return got >= 8 + 6 ? bigEndian32 (header + 8 + 2) : -1;
        if (wave && std::memcmp (header, "fmt ", 4) == 0 && got >= 8 + 14)
            blockAlign = header[8 + 12] | header[8 + 13] << 8;
        if (wave && std::memcmp (header, "data", 4) == 0)
            return blockAlign > 0 ? (std::int64_t) size / blockAlign : -1;
        at += 8 + (std::int64_t) size + (size & 1);
    }
    return -1;
}

// Where the frame count is the data's size over the frame's, and so already
// trimmed to the bytes there are; FLAC reports its samples as PCM too.
bool isCompressed (int format)
{
    const int container = format & SF_FORMAT_TYPEMASK;
    if (container == SF_FORMAT_FLAC || container == SF_FORMAT_OGG || container == SF_FORMAT_MPEG)
        return true;
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return false;
    default:
        return true;
    }
}
} // namespace

std::unique_ptr<InputBytes> bytesOfFile (const std::string& name)
{
    // Not blocking on open: a FIFO without a writer would hold the render
    // before it could look for a stop.
    const int fd = ::open (name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw InputError ("cannot read '" + name + "': " + std::strerror (errno));
    struct stat info = {};
    if (fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
    {
        ::close (fd);
        throw InputError ("cannot read '" + name + "': not a regular file");
    }
    return std::make_unique<FileBytes> (fd);
}

std::unique_ptr<InputBytes> bytesInMemory (const void* data, size_t size)
{
    return std::make_unique<MemoryBytes> (data, size);
}

// libsndfile reads through this cursor over the bytes.
struct InputFile::Source
{
    InputBytes& bytes;
    std::int64_t position = 0;

    static sf_count_t length (void* user) { return static_cast<Source*> (user)->bytes.size(); }

    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& s = *static_cast<Source*> (user);
        const auto base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? s.bytes.size() : 0;
        if (offset < -base)
            return -1;
        s.position = base + offset;
        return s.position;
    }

    static sf_count_t read (void* destination, sf_count_t n, void* user)
    {
        auto& s = *static_cast<Source*> (user);
        const auto got = s.bytes.readAt (s.position, destination, n);
        s.position += got;
        return got;
    }

    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* user) { return static_cast<Source*> (user)->position; }
};

InputFile::InputFile (std::unique_ptr<InputBytes> b, const std::string& n, const StopRequest& stop)
    : bytes (std::move (b)), name (n)
{
    open();
    SF_INFO info = {};
    sf_command (sound.get(), SFC_GET_CURRENT_SF_INFO, &info, sizeof (info));
    rate = info.samplerate;
    channels = info.channels;
    held = info.frames;
    claimed = info.frames;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ||
        (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF)
        claimed = std::max (claimed, framesInHeader (*bytes));

    // Only decoding tells how many frames a compressed file holds; count
    // them, then start again at the top.
    if (isCompressed (info.format) && channels > 0 && channels <= 2)
    {
        std::vector<float> scratch (4096 * (size_t) channels);
        held = 0;
        while (const auto got = sf_readf_float (sound.get(), scratch.data(), 4096))
        {
            held += got;
            if (stop && stop())
                throw InputError ("stopped while reading '" + name + "'");
        }
        // A header may not know the length (a FLAC stream's 0) or guess it
        // low (an MP3's estimate); what decodes is there.
        claimed = std::max (claimed, held);
        sound.reset();
        open();
    }
}

InputFile::~InputFile() = default;

void InputFile::Closer::operator() (SNDFILE* s) const
{
    sf_close (s);
}

void InputFile::open()
{
    source = std::make_unique<Source> (Source{*bytes});
    SF_VIRTUAL_IO io = {&Source::length, &Source::seek, &Source::read, &Source::write, &Source::tell};
    SF_INFO info = {};
    sound.reset (sf_open_virtual (&io, SFM_READ, &info, source.get()));
    if (sound == nullptr)
        throw InputError ("cannot read '" + name +
                          "': not a sound file it can read (libsndfile: " + sf_strerror (nullptr) + ")");
}

int InputFile::read (float* const* channelData, int n)
{
    // A damaged MP3 can decode differently when read in other sizes; never
    // past the frames counted, which the render was planned for.
    n = (int) std::min<std::int64_t> (n, held - delivered);
    interleaved.resize ((size_t) std::max (n, 0) * (size_t) channels);
    const auto got = n > 0 ? (int) sf_readf_float (sound.get(), interleaved.data(), n) : 0;
    delivered += got;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = channelData[ch];
        for (int i = 0; i < got; ++i)
            out[i] = interleaved[(size_t) (i * channels + ch)];
    }
    return got;
}

} // namespace vorl::render
