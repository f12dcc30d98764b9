// x_floor pairs each row with the floor row it can be compared with, also
// under --benchmark_repetitions, where summary rows follow the repetitions.

#include "FloorRatio.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

using vorl::bench::FloorRatios;
using BenchRun = FloorRatios::Run;

BenchRun row (const std::string& name, int repetition, double nsPerFrame)
{
    BenchRun run;
    run.run_name.function_name = name;
    run.repetition_index = repetition;
    run.counters["ns_per_frame"] = nsPerFrame;
    return run;
}

BenchRun summary (const std::string& name, const std::string& aggregate, double nsPerFrame)
{
    auto run = row (name, BenchRun::no_repetition_index, nsPerFrame);
    run.run_type = BenchRun::RT_Aggregate;
    run.aggregate_name = aggregate;
    return run;
}

std::optional<double> ratioOf (const BenchRun& run)
{
    const auto it = run.counters.find ("x_floor");
    return it == run.counters.end() ? std::nullopt : std::optional<double> (it->second.value);
}

// The reporter's two calls per benchmark: repetitions, then summaries.
struct Reported
{
    std::vector<BenchRun> repetitions, summaries;
};

Reported measured (const std::string& name, std::vector<double> repetitions, double mean, double median,
                   double stddev)
{
    Reported result;
    for (std::size_t i = 0; i < repetitions.size(); ++i)
        result.repetitions.push_back (row (name, (int) i, repetitions[i]));
    result.summaries = {summary (name, "mean", mean), summary (name, "median", median),
                        summary (name, "stddev", stddev), summary (name, "cv", stddev / mean)};
    return result;
}

TEST (FloorRatio, SingleRunDividesByTheFloorJustBefore)
{
    FloorRatios ratios;
    for (const auto& [floorNs, chainNs] : {std::pair{100.0, 64.0}, std::pair{200.0, 50.0}})
    {
        std::vector<BenchRun> floor{row ("BM_Floor", 0, floorNs)}, chain{row ("BM_Engine", 0, chainNs)};
        ratios.apply (floor);
        ratios.apply (chain);
        EXPECT_FALSE (ratioOf (floor[0]).has_value());
        EXPECT_DOUBLE_EQ (ratioOf (chain[0]).value(), chainNs / floorNs);
    }
}

TEST (FloorRatio, RepetitionsAndSummariesPairWithTheFloorsOwn)
{
    auto floor = measured ("BM_Floor", {100.0, 110.0, 120.0}, 110.0, 110.0, 10.0);
    auto chain = measured ("BM_Engine", {60.0, 77.0, 72.0}, 69.0, 72.0, 8.0);

    FloorRatios ratios;
    ratios.apply (floor.repetitions);
    ratios.apply (floor.summaries);
    ratios.apply (chain.repetitions);
    ratios.apply (chain.summaries);

    EXPECT_DOUBLE_EQ (ratioOf (chain.repetitions[0]).value(), 0.6);
    EXPECT_DOUBLE_EQ (ratioOf (chain.repetitions[1]).value(), 0.7);
    EXPECT_DOUBLE_EQ (ratioOf (chain.repetitions[2]).value(), 0.6);
    EXPECT_DOUBLE_EQ (ratioOf (chain.summaries[0]).value(), 69.0 / 110.0);
    EXPECT_DOUBLE_EQ (ratioOf (chain.summaries[1]).value(), 72.0 / 110.0);
    // a ratio of spreads means nothing
    EXPECT_FALSE (ratioOf (chain.summaries[2]).has_value());
    EXPECT_FALSE (ratioOf (chain.summaries[3]).has_value());
}

TEST (FloorRatio, ANewFloorReplacesTheOldOneWhole)
{
    auto firstFloor = measured ("BM_Floor", {100.0, 100.0}, 100.0, 100.0, 0.0);
    std::vector<BenchRun> secondFloor{row ("BM_Floor", 0, 50.0)};
    std::vector<BenchRun> chain{row ("BM_Engine", 0, 40.0), row ("BM_Engine", 1, 40.0)};

    FloorRatios ratios;
    ratios.apply (firstFloor.repetitions);
    ratios.apply (firstFloor.summaries);
    ratios.apply (secondFloor);
    ratios.apply (chain);

    EXPECT_DOUBLE_EQ (ratioOf (chain[0]).value(), 0.8);
    // the first floor's second repetition is from another moment of the run
    EXPECT_FALSE (ratioOf (chain[1]).has_value());
}

} // namespace
