#pragma once

// What every effect stage shares with the chain that drives it: the batch it
// runs over, the per-frame values the chain hands it, the constants every
// stage computes with, and the shape a stage must have (checked by isStage).

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace vorl
{

struct SmoothedControls;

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

// One stage's run over a batch, in place on both channels. The shared
// modulation oscillator is given as the sine of its phase per frame, for the
// left channel and for the right, which runs ahead by the stage's
// rightOffsetCycles (the left lane again for a stage without one).
struct Batch
{
    float* left;
    float* right;
    int frames;
    const PerFrame<double>& modulationLeft;
    const PerFrame<double>& modulationRight;
};

// The shape of a stage, which the chain relies on:
//   prepare (sampleRate), reset(), view() const;
//   Controls, its per-frame values, with holdFirst (frames);
//   fill (controls, f, smoothed): frame f's controls from the chain's
//     smoothed values (the stage's own wet share and scaling applied here);
//   process (batch, controls).
// A stage that reads the modulation declares `rightOffsetCycles`.
template <typename S, typename = void> struct isStage : std::false_type
{
};

template <typename S>
struct isStage<
    S, std::void_t<decltype (std::declval<S&>().prepare (1.0)), decltype (std::declval<S&>().reset()),
                   decltype (std::declval<const S&>().view()),
                   decltype (std::declval<typename S::Controls&>().holdFirst (1)),
                   decltype (std::declval<S&>().fill (std::declval<typename S::Controls&>(), std::size_t{},
                                                      std::declval<const SmoothedControls&>())),
                   decltype (std::declval<S&>().process (std::declval<const Batch&>(),
                                                         std::declval<const typename S::Controls&>()))>>
    : std::true_type
{
};

template <typename S, typename = void> struct readsModulation : std::false_type
{
};

template <typename S> struct readsModulation<S, std::void_t<decltype (S::rightOffsetCycles)>> : std::true_type
{
};

// A stage may also take the batch's modulation before any stage runs
// (takeModulation (left, right, frames)): work that depends on the
// oscillator alone can then overlap the stages before it.
template <typename S, typename = void> struct takesModulation : std::false_type
{
};

template <typename S>
struct takesModulation<
    S, std::void_t<decltype (std::declval<S&>().takeModulation (std::declval<const PerFrame<double>&>(),
                                                                std::declval<const PerFrame<double>&>(), 1))>>
    : std::true_type
{
};

// pi as the coefficients have always been computed with.
constexpr double pi = 3.14159265359;
constexpr double twoPi = 6.28318530718;

} // namespace vorl
