// The full chain against a chain of Debian's LV2 effects doing the same job
// (filter, drive, chorus, phaser, ping-pong delay, room), and against the
// floor of the chain's mathematical functions, stereo at 48 kHz in blocks of
// 256. Each round runs the floor, ours and the peer chain one after the
// other, so that a machine that slows down during the run slows all three;
// the summary gives the min and median ns per frame over the rounds and the
// ratios.
//
// After the rounds each peer stage runs alone once (BM_PeerStage/<plug-in>).
//
// bench_peer [--rounds=N] [Google Benchmark flags]

#include "BenchSupport.h"
#include "ChainBenchmarks.h"
#include "FloorRatio.h"

#if VORL_HAVE_LILV
#include "PeerChain.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace vorl::bench;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
const char* const oursName = "BM_Engine/sr:48000/block:256/mono:0/loop:1/tails:0/clean:0";
const char* const floorName = "BM_Floor";
const char* const peerName = "BM_PeerChain";

#if VORL_HAVE_LILV
// Each stage at the settings of its counterpart in the busy performance our
// chain runs (see fullChainSettings()): a resonant low-pass at 3 kHz, drive
// half way, chorus, phaser and a tape ping-pong delay at half their amounts
// at 120 BPM, and a 2.5 s room.
std::vector<PeerStage> peerStages()
{
    return {
        {"http://calf.sourceforge.net/plugins/Filter",
         "calf-plugins",
         {{"freq", 3000.0f}, {"res", 3.6f}, {"mode", 0.0f}}},
        {"http://calf.sourceforge.net/plugins/Saturator", "calf-plugins", {{"drive", 5.0f}, {"mix", 1.0f}}},
        {"http://calf.sourceforge.net/plugins/MultiChorus",
         "calf-plugins",
         {{"voices", 1.0f},
          {"min_delay", 10.0f},
          {"mod_depth", 4.0f},
          {"mod_rate", 0.35f},
          {"amount", 0.5f},
          {"dry", 1.0f}}},
        {"http://calf.sourceforge.net/plugins/Phaser",
         "calf-plugins",
         {{"base_freq", 600.0f}, {"stages", 4.0f}, {"mod_rate", 0.35f}, {"amount", 0.5f}, {"dry", 1.0f}}},
        {"http://calf.sourceforge.net/plugins/VintageDelay",
         "calf-plugins",
         {{"mix_mode", 1.0f},
          {"medium", 1.0f},
          {"timing", 0.0f},
          {"bpm", 120.0f},
          {"feedback", 0.5f},
          {"amount", 0.5f},
          {"dry", 1.0f}}},
        {"urn:dragonfly:room", "dragonfly-reverb-lv2", {{"decay", 2.5f}, {"late_level", 50.0f}}},
    };
}

void BM_PeerChain (benchmark::State& state, PeerChain* chain)
{
    flushDenormals();
    TestInput input;

    // Two seconds first, so that the delay and room lines are full as ours
    // are after the capture.
    for (double t = 0.0; t < 2.0; t += blockSize / sampleRate)
    {
        input.fill (chain->inputLeft(), chain->inputRight(), blockSize, sampleRate);
        chain->run();
    }
    input.fill (chain->inputLeft(), chain->inputRight(), blockSize, sampleRate);
    if (const auto idle = chain->firstIdleStage(); !idle.empty())
        state.SkipWithError (idle.c_str());

    for (auto _ : state)
    {
        input.fill (chain->inputLeft(), chain->inputRight(), blockSize, sampleRate);
        chain->run();
        benchmark::DoNotOptimize (chain->outputLeft());
        benchmark::DoNotOptimize (chain->outputRight());
    }

    reportFrames (state, blockSize, sampleRate);
}

// One peer stage alone on the test input, for where the peer chain's time
// goes. The stages after the first then see a different signal than in the
// chain; their cost hardly depends on it.
void BM_PeerStage (benchmark::State& state, PeerChain* chain, std::size_t k)
{
    flushDenormals();
    TestInput input;
    auto* left = chain->stageInput (k, 0);
    auto* right = chain->stageInput (k, 1);

    for (auto _ : state)
    {
        input.fill (left, right, blockSize, sampleRate);
        chain->runStage (k);
        benchmark::DoNotOptimize (chain->outputLeft());
    }

    reportFrames (state, blockSize, sampleRate);
}
#endif

// Prints every row with its x_floor and keeps each case's ns per frame per
// round for the summary.
class RoundsReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        auto copy = runs;
        ratios.apply (copy);
        for (const auto& run : copy)
        {
            const auto ns = run.counters.find ("ns_per_frame");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && ns != run.counters.end())
                rounds[run.benchmark_name()].push_back (ns->second.value);
        }
        ConsoleReporter::ReportRuns (copy);
    }

    struct Spread
    {
        double min = 0.0, median = 0.0;
        bool valid = false;
    };

    Spread spread (const std::string& name) const
    {
        const auto found = rounds.find (name);
        if (found == rounds.end() || found->second.empty())
            return {};
        auto values = found->second;
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return {values.front(), n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]), true};
    }

  private:
    FloorRatios ratios;
    std::map<std::string, std::vector<double>> rounds;
};

void printSummary (const RoundsReporter& reporter, int rounds, const std::string& peerMissing)
{
    const auto floor = reporter.spread (floorName);
    const auto ours = reporter.spread (oursName);
    const auto peer = reporter.spread (peerName);

    std::printf ("\nns per frame over %d rounds (min / median)\n", rounds);
    const auto row = [] (const char* what, const RoundsReporter::Spread& s)
    {
        if (s.valid)
            std::printf ("  %-12s %8.2f / %8.2f\n", what, s.min, s.median);
        else
            std::printf ("  %-12s not run\n", what);
    };
    row ("floor", floor);
    row ("ours", ours);
    row ("peer chain", peer);

    const auto ratio = [] (const char* what, const RoundsReporter::Spread& a, const RoundsReporter::Spread& b)
    {
        if (a.valid && b.valid && b.min > 0.0 && b.median > 0.0)
            std::printf ("  %-12s %8.3f / %8.3f\n", what, a.min / b.min, a.median / b.median);
    };
    std::printf ("ratios (of the mins / of the medians)\n");
    ratio ("ours/floor", ours, floor);
    ratio ("ours/peer", ours, peer);
    ratio ("peer/ours", peer, ours);
    if (!peerMissing.empty())
        std::printf ("peer chain skipped: %s\n", peerMissing.c_str());
}

// Takes --rounds=N out of the arguments before Google Benchmark reads them.
int takeRounds (int& argc, char** argv)
{
    int rounds = 7;
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--rounds=", 9) == 0)
            rounds = std::max (1, std::atoi (argv[i] + 9));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return rounds;
}

} // namespace

int main (int argc, char** argv)
{
    const auto rounds = takeRounds (argc, argv);

    std::string peerMissing;
#if VORL_HAVE_LILV
    PeerChain chain (peerStages(), sampleRate, blockSize);
    peerMissing = chain.missing();
#else
    peerMissing = "built without lilv (Debian package liblilv-dev)";
#endif
    if (!peerMissing.empty())
        std::fprintf (stderr, "peer chain skipped: %s\n", peerMissing.c_str());

    for (int r = 0; r < rounds; ++r)
    {
        benchmark::RegisterBenchmark (floorName, BM_Floor);
        benchmark::RegisterBenchmark ("BM_Engine", BM_Engine)
            ->ArgNames ({"sr", "block", "mono", "loop", "tails", "clean"})
            ->Args ({(std::int64_t) sampleRate, blockSize, 0, 1, 0, 0});
#if VORL_HAVE_LILV
        if (peerMissing.empty())
            benchmark::RegisterBenchmark (peerName, BM_PeerChain, &chain);
#endif
    }

#if VORL_HAVE_LILV
    // After the rounds, once: each peer stage's own share.
    if (peerMissing.empty())
        for (std::size_t k = 0; k < chain.numStages(); ++k)
        {
            const auto uri = chain.stageUri (k);
            const auto name = "BM_PeerStage/" + uri.substr (uri.find_last_of ("/:") + 1);
            benchmark::RegisterBenchmark (name.c_str(), BM_PeerStage, &chain, k);
        }
#endif

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RoundsReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printSummary (reporter, rounds, peerMissing);
    benchmark::Shutdown();
    return 0;
}
