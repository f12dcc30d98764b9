#pragma once

// vorl-render run as a child process that can never hang a test: killed
// after a deadline, with an optional file size limit standing in for a full
// disk (writes past it fail with EFBIG, SIGXFSZ ignored, as on a full file
// system they fail with ENOSPC).

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vorl::test
{

// vorl-render's argument vector for exec or spawn: the binary, then `args`.
class RenderCommandLine
{
  public:
    explicit RenderCommandLine (const juce::StringArray& args)
    {
        strings.emplace_back (VORL_RENDER_BINARY);
        for (const auto& a : args)
            strings.push_back (a.toStdString());
        for (auto& a : strings)
            pointers.push_back (a.data());
        pointers.push_back (nullptr);
    }
    RenderCommandLine (const RenderCommandLine&) = delete; // the pointers point into `strings`
    RenderCommandLine& operator= (const RenderCommandLine&) = delete;

    char* const* argv() const { return pointers.data(); }

  private:
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

struct ChildResult
{
    bool timedOut = false;
    int exitCode = -1;    // when it exited
    int killedBy = 0;     // the signal that ended it, if one did
    double seconds = 0.0; // from start, or from the signal sent, to the end
    juce::String output;  // stdout and stderr together
};

class RenderChild
{
  public:
    // `log` receives the child's stdout and stderr.
    RenderChild (const juce::StringArray& args, const juce::File& logFile,
                 std::optional<rlim_t> fileSizeLimit = std::nullopt)
        : log (logFile)
    {
        const RenderCommandLine command (args);
        auto* const* argv = command.argv();
        const auto logPath = log.getFullPathName().toStdString();

        started = std::chrono::steady_clock::now();
        pid = fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls between fork and exec.
            const int fd = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2 (fd, 1);
            dup2 (fd, 2);
            if (fileSizeLimit.has_value())
            {
                const rlimit limit{*fileSizeLimit, *fileSizeLimit};
                setrlimit (RLIMIT_FSIZE, &limit);
                signal (SIGXFSZ, SIG_IGN);
            }
            signal (SIGINT, SIG_DFL);
            signal (SIGTERM, SIG_DFL);
            sigset_t none;
            sigemptyset (&none);
            sigprocmask (SIG_SETMASK, &none, nullptr);
            execv (argv[0], argv);
            _exit (127);
        }
    }

    ~RenderChild()
    {
        if (pid > 0 && !reaped)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    // True once the child has a handler for `signal` (its SigCgt mask in
    // /proc), false if it has none after `timeoutMs`: a signal sent before
    // would meet the default action, not the renderer.
    bool waitUntilCatching (int signal, int timeoutMs)
    {
        const auto status = juce::File ("/proc/" + juce::String (pid) + "/status");
        for (int waited = 0; waited < timeoutMs; waited += 5)
        {
            for (const auto& line : juce::StringArray::fromLines (status.loadFileAsString()))
                if (line.startsWith ("SigCgt:") &&
                    (line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() >> (signal - 1) &
                     1) != 0)
                    return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }

    void sendSignal (int signal)
    {
        kill (pid, signal);
        started = std::chrono::steady_clock::now();
    }

    // Waits up to `timeoutMs`, then kills the child and reports a time-out.
    ChildResult wait (int timeoutMs)
    {
        ChildResult result;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (waitpid (pid, &status, WNOHANG) != pid)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                result.timedOut = true;
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        reaped = true;
        result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        if (!result.timedOut && WIFEXITED (status))
            result.exitCode = WEXITSTATUS (status);
        if (!result.timedOut && WIFSIGNALED (status))
            result.killedBy = WTERMSIG (status);
        result.output = log.loadFileAsString();
        return result;
    }

  private:
    juce::File log;
    pid_t pid = -1;
    bool reaped = false;
    std::chrono::steady_clock::time_point started;
};

inline ChildResult runRenderChild (const juce::StringArray& args, const juce::File& logFile, int timeoutMs,
                                   std::optional<rlim_t> fileSizeLimit = std::nullopt)
{
    RenderChild child (args, logFile, fileSizeLimit);
    return child.wait (timeoutMs);
}

} // namespace vorl::test
