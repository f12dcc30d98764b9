#pragma once

#include "engine/Engine.h"

#include <array>
#include <atomic>
#include <cstdint>

// A picture of the running loop for the editor: an overview of the captured
// region (the lowest and highest sample of either channel in each of a fixed
// number of bins), where in the region the repeats start, the loop's current
// length, its play position and how many repeats it has made.
//
// The audio thread publishes it after each block, without locks or
// allocation, through atomics that any thread may read. The overview fills
// as the engine copies the region into the loop's buffer and never scans
// more frames in a block than that copy moves, so a 16-second region at
// 384 kHz costs each block no more than the copy does. Plain C++.
class LoopPicture
{
  public:
    static constexpr int binCount = 256;

    struct Bin
    {
        float low = 0.0f;
        float high = 0.0f;
    };

    // One consistent look at the picture, as read() takes it.
    struct Snapshot
    {
        std::uint32_t generation = 0; // changes at each capture
        bool looping = false;         // the fields below describe a playing loop only
        std::int32_t regionFrames = 0;
        std::int32_t onsetOffset = 0;  // region frame the repeats start at
        std::int32_t loopLength = 0;   // frames of the running repeat
        std::int32_t playPosition = 0; // frames into the running repeat
        std::int32_t repeatCount = 0;  // repeats begun after the capture's first
        std::int32_t scannedFrames = 0;
        std::int32_t bins = 0;       // bins the region spans: binCount, or one per frame when shorter
        std::int32_t filledBins = 0; // overview[0 .. filledBins) are ready
        std::array<Bin, binCount> overview{};
    };

    // Region frames the overview takes in at most in a block of `blockFrames`.
    static std::int32_t scanBudget (int blockFrames) noexcept;

    // Audio thread, after the engine's block of `blockFrames`.
    void publish (const vorl::Engine& engine, int blockFrames) noexcept;

    // Any thread. Copies the picture into `out` and returns true, or returns
    // false and leaves `out` as it was when the audio thread kept publishing
    // while it read.
    bool read (Snapshot& out) const noexcept;

  private:
    void startRegion (std::int32_t regionFrames) noexcept;
    void scan (const vorl::Engine::View& view, std::int32_t budget) noexcept;
    std::int32_t binEnd (std::int32_t bin) const noexcept;

    // Written by the audio thread only: odd while it writes.
    std::atomic<std::uint32_t> sequence{0};

    std::atomic<std::uint32_t> generation{0};
    std::atomic<bool> looping{false};
    std::atomic<std::int32_t> regionFrames{0};
    std::atomic<std::int32_t> onsetOffset{0};
    std::atomic<std::int32_t> loopLength{0};
    std::atomic<std::int32_t> playPosition{0};
    std::atomic<std::int32_t> repeatCount{0};
    std::atomic<std::int32_t> scannedFrames{0};
    std::atomic<std::int32_t> bins{0};
    std::atomic<std::int32_t> filledBins{0};
    std::array<std::atomic<float>, binCount> lows{};
    std::array<std::atomic<float>, binCount> highs{};

    // The audio thread's own state, which tells a new capture from the running one.
    struct Scan
    {
        bool looping = false;
        std::int32_t loopStart = -1;
        std::int32_t regionFrames = 0;
        std::int32_t repeatCount = 0;
        std::int32_t bins = 0;
        std::int32_t bin = 0;
        std::int32_t scanned = 0;
        std::uint32_t generation = 0;
        float low = 0.0f;
        float high = 0.0f;
    } own;
};
