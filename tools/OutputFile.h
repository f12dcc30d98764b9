#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vorl::render
{

// Where an output goes once symbolic links are followed. A character device
// (/dev/null, to time a render) is written in place: there is no file there
// to lose. Anything else is written beside its target and renamed over it.
struct OutputTarget
{
    juce::File file;
    bool isDevice = false;
};

// Follows links and checks the place: throws RenderError, naming `option`,
// for a folder, a missing folder, a FIFO, a socket or a block device.
OutputTarget resolveOutput (const juce::File& requested, const juce::String& option);

// True when both paths name one file: one device and inode where it exists,
// else one canonical path.
bool sameFile (const juce::File& a, const juce::File& b);

// An output that appears at its target only once it is complete: written to
// a temporary file beside it, flushed, synced and closed with every step
// checked, then renamed. Destroyed before `replaceTarget`, it removes the
// temporary file and leaves the target as it was.
class OutputFile
{
  public:
    explicit OutputFile (const OutputTarget& target);
    ~OutputFile();

    // The stream to write into, for a writer to own. Write errors (a full
    // disk, a file size limit) are noted and reported by `finish`.
    std::unique_ptr<juce::OutputStream> createStream();

    // Flushes, syncs and closes; throws RenderError if any byte is missing.
    // The stream must be gone by then.
    void finish();
    // Renames the finished file over the target; throws RenderError.
    void replaceTarget();

    const juce::File& target() const { return destination.file; }

    struct State;

  private:
    OutputTarget destination;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::shared_ptr<State> state;
};

// Removes every temporary output not yet renamed; for a process about to
// end at once. Safe from any thread, not from a signal handler.
void removeUnfinishedOutputs();

} // namespace vorl::render
