#pragma once

// The check behind the tanh kernel tests: the scalar kernel against the C
// library's tanhf, and the four-lane form and the in-place run (the widest
// lanes the processor has) against the scalar one, bit for bit.

#include "effects/Kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace vorl::test
{

// Checks the floats with bit patterns first, first + stride, ... below last,
// each with both signs; returns how many results differ anywhere.
inline long long countTanhMismatches (std::uint32_t first, std::uint32_t last, std::uint32_t stride)
{
    // not a multiple of any lane count, so the tails of every run take part
    constexpr std::size_t runLength = 4093;
    long long mismatches = 0;
    std::vector<float> values, expected, lanes, inPlace;
    values.reserve (runLength);

    const auto checkRun = [&]
    {
        expected.resize (values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            expected[i] = tanhFloat (values[i]);
            mismatches += bitsOf (expected[i]) != bitsOf (std::tanh (values[i])) ? 1 : 0;
        }

        lanes = values;
        const auto grouped = tanhGroupsInPlace<Float4> (lanes.data(), lanes.size());
        inPlace = values;
        tanhInPlace (inPlace.data(), inPlace.size());

        for (std::size_t i = 0; i < values.size(); ++i)
        {
            mismatches += i < grouped && bitsOf (lanes[i]) != bitsOf (expected[i]) ? 1 : 0;
            mismatches += bitsOf (inPlace[i]) != bitsOf (expected[i]) ? 1 : 0;
        }
        values.clear();
    };

    for (auto bits = (std::uint64_t) first; bits < last; bits += stride)
    {
        values.push_back (floatOf ((std::uint32_t) bits));
        values.push_back (floatOf ((std::uint32_t) bits | 0x80000000u));
        if (values.size() >= runLength)
            checkRun();
    }

    checkRun();
    return mismatches;
}

// Every float below 30 in magnitude, visited with a stride (1 visits every
// one), split over the processor's cores.
inline long long countTanhMismatchesBelow30 (std::uint32_t stride)
{
    const auto limit = bitsOf (30.0f);
    const auto threads = std::max (1u, std::thread::hardware_concurrency());
    const auto share = (limit / threads / stride + 1) * stride; // each share starts on the stride
    std::atomic<long long> mismatches{0};
    std::vector<std::thread> workers;

    for (std::uint32_t t = 0; t < threads; ++t)
        workers.emplace_back (
            [&, t]
            {
                const auto first = std::min (limit, t * share);
                const auto last = std::min (limit, first + share);
                mismatches += countTanhMismatches (first, last, stride);
            });

    for (auto& worker : workers)
        worker.join();

    return mismatches.load();
}

} // namespace vorl::test
