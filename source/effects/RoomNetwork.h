#pragma once

#include <cstddef>

namespace vorl
{

// One batch of the room's feedback network in plain pointers, so that a file
// built for other instructions can run it without the stage's types. The
// lines' values come and go as one column per line, a line's frames side by
// side, as they sit in the line itself.
struct RoomNetworkBatch
{
    const float* oldest;     // 8 columns: each line's value read each frame
    float* stored;           // 8 columns: what each line keeps each frame
    std::size_t column;      // from one line's column to the next, a multiple of 8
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

// The network four lines to a register, on any processor. In Room.cpp.
void runRoomNetworkFourLanes (const RoomNetworkBatch& batch) noexcept;

// The same with all eight lines in one register, bit for bit; only where
// avx2KernelsAvailable() says so. In RoomAvx2.cpp.
void runRoomNetworkAvx2 (const RoomNetworkBatch& batch) noexcept;

} // namespace vorl
