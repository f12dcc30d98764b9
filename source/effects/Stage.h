#pragma once

// What the effect stages share with the chain that drives them: the batch
// they run over, the per-frame values the chain hands them and the constants
// every stage computes with.

#include <algorithm>
#include <array>
#include <cstddef>

namespace vorl
{

// The chain runs each stage over a batch of at most this many frames before
// the next stage; a stage's per-frame controls are arrays of this length.
constexpr int maxBatchFrames = 32;

template <typename T> using PerFrame = std::array<T, maxBatchFrames>;

// Copies a batch's first value over the rest: when no smoother moves, every
// frame has the first frame's controls.
template <typename T> void holdFirst (PerFrame<T>& values, int frames)
{
    std::fill (values.begin() + 1, values.begin() + frames, values[0]);
}

// The one modulation oscillator that chorus and phaser read, per frame: the
// sine of its phase (both stages' left channel) and the sines the right
// channels run ahead by their fixed offsets.
struct Modulation
{
    PerFrame<double> left, chorusRight, phaserRight;
};

// pi as the coefficients have always been computed with.
constexpr double pi = 3.14159265359;
constexpr double twoPi = 6.28318530718;

} // namespace vorl
