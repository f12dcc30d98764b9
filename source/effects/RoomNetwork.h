#pragma once

#include <cstddef>

namespace vorl
{

// One batch of the room's feedback network in plain pointers, so that a file
// built for other instructions can run it without the stage's types. Every
// per-frame row of eight holds the lines in order.
struct RoomNetworkBatch
{
    const float* oldest;     // frames x 8: each line's value read this frame
    float* stored;           // frames x 8: what each line keeps
    float* lineDamp;         // 8: the damping state, carried over
    const float* damping;    // frames
    const float* gains;      // frames x 8
    const float* wet;        // frames
    const float* inL;        // frames: the diffused input
    const float* inR;        // frames
    float* left;             // frames: the room adds to these in place
    float* right;            // frames
    const float* signs;      // 8 x 8: the mixing matrix's signs
    const float* inputGains; // 8: each line's input gain and sign
    float scale;             // the mixing matrix's scale
    std::size_t frames;
};

// The network with all eight lines in one register; only where
// avx2KernelsAvailable() says so. In RoomAvx2.cpp.
void runRoomNetworkAvx2 (const RoomNetworkBatch& batch) noexcept;

} // namespace vorl
