#pragma once

#include <algorithm>
#include <atomic>

// A preset loaded while a loop plays can turn the crusher full on at once,
// and its sample-and-hold engaging in one sample is a click. After a preset
// load the crush amount moves from the value in use to the preset's over
// 50 ms, a block at a time; at any other time it is the parameter's value,
// untouched, so automation sounds as it always has.
class CrushGlide
{
  public:
    static constexpr double glideSeconds = 0.05;

    // Any thread: the next block starts a glide from the value in use.
    void start() { pending.store (true); }

    // Audio thread: the crush amount for the next block.
    float next (float target, int numSamples, double sampleRate)
    {
        if (pending.exchange (false))
        {
            from = used;
            elapsed = 0.0;
            gliding = true;
        }
        if (!gliding)
            return used = target;
        const double progress = std::min (1.0, elapsed / (glideSeconds * sampleRate));
        used = from + (target - from) * (float) progress;
        elapsed += numSamples;
        gliding = progress < 1.0;
        return used;
    }

  private:
    std::atomic<bool> pending{false};
    bool gliding = false;
    float from = 0.0f, used = 0.0f;
    double elapsed = 0.0;
};
