#pragma once

#include "effects/Lanes.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vorl
{
namespace
{

// Subnormal floats cost dozens of cycles an operation where the processor is
// not told to flush them (the plug-in tells it; a bare user of the library may
// not), and state that decays towards zero sinks into them and stays for
// minutes. Such state is flushed where it is stored: a value below the
// smallest normal float becomes a zero of its sign, as flush-to-zero would
// make it, so with flush-to-zero on nothing changes. NaN and infinity pass.
inline float flushSubnormal (float x)
{
    const auto word = bitsOf (x);
    return (word & 0x7fffffffu) < 0x00800000u ? floatOf (word & 0x80000000u) : x;
}

inline double flushSubnormal (double x)
{
    return std::fabs (x) < std::numeric_limits<double>::min() ? std::copysign (0.0, x) : x;
}

template <typename F> F flushSubnormalLanes (F x)
{
    using I = typename F::Int;
    const auto word = bitsOf (x);
    const auto tiny = lessThan (word & I::splat (0x7fffffff), I::splat (0x00800000));
    return floatsOf (select (tiny, word & I::splat (std::numeric_limits<std::int32_t>::min()), word));
}

} // namespace
} // namespace vorl
