#pragma once

// x_floor: a benchmark row's ns per frame over the floor measured just
// before it in the same run.
//
// Under --benchmark_repetitions each benchmark reports its repetitions and
// then summary rows (mean, median, stddev, cv). A repetition is divided by
// the floor's repetition of the same index, a mean or median by the floor's
// mean or median; a spread has no ratio, and the floor's spread is never
// taken for the floor itself.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vorl::bench
{

class FloorRatios
{
  public:
    using Run = benchmark::BenchmarkReporter::Run;

    static bool isFloor (const Run& run) { return run.run_name.function_name.rfind ("BM_Floor", 0) == 0; }

    // Records the floor's rows, or adds x_floor to another benchmark's. The
    // reporter gets a benchmark's repetitions and then its summary rows in
    // two calls (only the second with --benchmark_display_aggregates_only).
    void apply (std::vector<Run>& runs)
    {
        if (runs.empty())
            return;

        const auto floorRows = isFloor (runs.front());
        if (floorRows && (runs.front().run_type == Run::RT_Iteration || !lastWasFloor))
            floorNs.clear();
        lastWasFloor = floorRows;

        if (floorRows)
        {
            for (const auto& run : runs)
                if (const auto* ns = nsPerFrame (run))
                    floorNs[keyOf (run)] = *ns;
            return;
        }

        for (auto& run : runs)
        {
            const auto* ns = nsPerFrame (run);
            const auto floor = floorNs.find (keyOf (run));
            if (ns != nullptr && floor != floorNs.end() && floor->second > 0.0 && hasRatio (run))
                run.counters["x_floor"] = *ns / floor->second;
        }
    }

  private:
    static const double* nsPerFrame (const Run& run)
    {
        const auto it = run.counters.find ("ns_per_frame");
        return it == run.counters.end() ? nullptr : &it->second.value;
    }

    static bool hasRatio (const Run& run)
    {
        return run.run_type == Run::RT_Iteration || run.aggregate_name == "mean" ||
               run.aggregate_name == "median";
    }

    static std::string keyOf (const Run& run)
    {
        return run.run_type == Run::RT_Aggregate ? run.aggregate_name
                                                 : "#" + std::to_string (run.repetition_index);
    }

    std::map<std::string, double> floorNs;
    bool lastWasFloor = false;
};

} // namespace vorl::bench
