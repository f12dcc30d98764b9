#include "OutputFile.h"

#include "RenderOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace vorl::render
{

namespace
{
std::string describeErrno (int error)
{
    return std::strerror (error);
}

// A target that does not exist yet has no inode to compare: its folder's
// real path and its name identify it.
juce::String canonicalPath (const juce::File& file)
{
    char resolved[PATH_MAX];
    const auto folder = file.getParentDirectory().getFullPathName();
    if (realpath (folder.toRawUTF8(), resolved) == nullptr)
        return file.getFullPathName();
    return juce::File (juce::String::fromUTF8 (resolved)).getChildFile (file.getFileName()).getFullPathName();
}

// Follows a chain of links, dangling or not; a loop ends after 40 as the
// kernel's own lookups do.
juce::File followLinks (juce::File file)
{
    for (int hop = 0; hop < 40 && file.isSymbolicLink(); ++hop)
    {
        char target[PATH_MAX];
        const auto length = readlink (file.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        if (length < 0)
            break;
        target[length] = '\0';
        file = file.getParentDirectory().getChildFile (juce::String::fromUTF8 (target, (int) length));
    }
    return file;
}

std::mutex unfinishedLock;
std::set<std::string>& unfinished()
{
    static std::set<std::string> paths;
    return paths;
}
} // namespace

OutputTarget resolveOutput (const juce::File& requested, const juce::String& option)
{
    OutputTarget target{followLinks (requested), false};
    const auto name = target.file.getFullPathName();
    struct stat info = {};
    if (stat (name.toRawUTF8(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            throw RenderError ((option + ": '" + name + "' is a folder").toStdString());
        target.isDevice = S_ISCHR (info.st_mode);
        // A FIFO blocks until a reader comes and cannot take the WAV header's
        // sizes back at the end; a block device or socket is no place for it.
        if (!S_ISREG (info.st_mode) && !target.isDevice)
            throw RenderError (
                (option + ": '" + name + "' is not a regular file or a character device").toStdString());
    }
    if (!target.file.getParentDirectory().isDirectory())
        throw RenderError (
            (option + ": folder '" + target.file.getParentDirectory().getFullPathName() + "' does not exist")
                .toStdString());
    return target;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    const auto first = followLinks (a), second = followLinks (b);
    struct stat one = {}, other = {};
    const bool firstExists = stat (first.getFullPathName().toRawUTF8(), &one) == 0;
    const bool secondExists = stat (second.getFullPathName().toRawUTF8(), &other) == 0;
    if (firstExists && secondExists)
        return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
    if (firstExists || secondExists)
        return false;
    return canonicalPath (first) == canonicalPath (second);
}

// The descriptor and what went wrong with it, shared by the file and its
// stream, which a writer owns and deletes when it likes.
struct OutputFile::State
{
    int fd = -1;
    int firstError = 0;

    void note (int error)
    {
        if (firstError == 0)
            firstError = error;
    }
};

namespace
{
class DescriptorStream : public juce::OutputStream
{
  public:
    explicit DescriptorStream (std::shared_ptr<OutputFile::State> s) : state (std::move (s))
    {
        buffer.reserve (capacity);
    }
    ~DescriptorStream() override { flush(); }

    void flush() override
    {
        const char* data = buffer.data();
        size_t left = buffer.size();
        while (left > 0 && state->firstError == 0)
        {
            const auto done = ::write (state->fd, data, left);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                state->note (done < 0 ? errno : ENOSPC);
            else
            {
                data += done;
                left -= (size_t) done;
            }
        }
        buffer.clear();
    }

    bool setPosition (juce::int64 position) override
    {
        flush();
        if (lseek (state->fd, (off_t) position, SEEK_SET) < 0)
            return false;
        at = position;
        return true;
    }

    juce::int64 getPosition() override { return at; }

    bool write (const void* data, size_t n) override
    {
        if (buffer.size() + n > capacity)
            flush();
        if (n >= capacity)
        {
            buffer.assign (static_cast<const char*> (data), static_cast<const char*> (data) + n);
            flush();
        }
        else
            buffer.insert (buffer.end(), static_cast<const char*> (data),
                           static_cast<const char*> (data) + n);
        at += (juce::int64) n;
        return state->firstError == 0;
    }

  private:
    static constexpr size_t capacity = 1 << 16;
    std::shared_ptr<OutputFile::State> state;
    std::vector<char> buffer;
    juce::int64 at = 0;
};
} // namespace

OutputFile::OutputFile (const OutputTarget& target) : destination (target), state (std::make_shared<State>())
{
    juce::File file = target.file;
    int flags = O_WRONLY | O_CLOEXEC;
    if (!target.isDevice)
    {
        temporary = std::make_unique<juce::TemporaryFile> (target.file);
        file = temporary->getFile();
        flags |= O_CREAT | O_EXCL;
        const std::lock_guard<std::mutex> hold (unfinishedLock);
        unfinished().insert (file.getFullPathName().toStdString());
    }
    state->fd = ::open (file.getFullPathName().toRawUTF8(), flags, 0666);
    // The temporary file's name means nothing to the user: name the target.
    if (state->fd < 0)
        throw RenderError (
            ("cannot write '" + target.file.getFullPathName() + "': " + describeErrno (errno)).toStdString());
    // A replaced file keeps its permissions.
    struct stat old = {};
    if (!target.isDevice && stat (target.file.getFullPathName().toRawUTF8(), &old) == 0)
        fchmod (state->fd, old.st_mode & 07777);
}

OutputFile::~OutputFile()
{
    if (state->fd >= 0)
        ::close (state->fd);
    if (temporary != nullptr)
    {
        const auto path = temporary->getFile().getFullPathName().toStdString();
        temporary.reset(); // deletes the file if it is still there
        const std::lock_guard<std::mutex> hold (unfinishedLock);
        unfinished().erase (path);
    }
}

std::unique_ptr<juce::OutputStream> OutputFile::createStream()
{
    return std::make_unique<DescriptorStream> (state);
}

void OutputFile::finish()
{
    const auto name = destination.file.getFullPathName();
    // /dev/null and other devices cannot be synced; nothing is lost there.
    if (fsync (state->fd) != 0 && !destination.isDevice)
        state->note (errno);
    if (::close (state->fd) != 0)
        state->note (errno);
    state->fd = -1;
    if (state->firstError != 0)
        throw RenderError (
            ("writing '" + name + "' failed: " + describeErrno (state->firstError)).toStdString());
}

void OutputFile::replaceTarget()
{
    if (temporary == nullptr)
        return;
    const auto from = temporary->getFile().getFullPathName();
    if (std::rename (from.toRawUTF8(), destination.file.getFullPathName().toRawUTF8()) != 0)
        throw RenderError (("cannot move the finished file into '" + destination.file.getFullPathName() +
                            "': " + describeErrno (errno))
                               .toStdString());
    // The rename lands in the folder's entry; sync it too, or a crash now
    // could bring back the old file.
    const int folder = ::open (destination.file.getParentDirectory().getFullPathName().toRawUTF8(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        fsync (folder);
        ::close (folder);
    }
}

void removeUnfinishedOutputs()
{
    const std::lock_guard<std::mutex> hold (unfinishedLock);
    for (const auto& path : unfinished())
        ::unlink (path.c_str());
}

} // namespace vorl::render
