#pragma once

#include <cstddef>

namespace vorl
{

// The phaser's allpass coefficients for a batch, two frames (four lanes:
// left, right, left, right) at a time, for as many whole pairs as there are;
// returns how many frames it did. Only where avx2KernelsAvailable() says so.
// Each lane computes what Phaser.cpp's two-lane form does. In PhaserAvx2.cpp.
std::size_t phaserCoefficientsAvx2 (const double* modulationLeft, const double* modulationRight,
                                    double centreHz, double depthHz, double piValue, double sampleRate,
                                    float* coefficients, std::size_t frames) noexcept;

} // namespace vorl
