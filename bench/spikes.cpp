// Cost spikes: times every 256-frame block of a long performance (10 minutes
// of audio by default) and compares the slowest block after the first with
// the median.
//
// The performance: record a few seconds, capture (random tempo and lengths,
// up to 8 beats at 30 BPM, so that large unrecorded regions occur), hold with
// tighten sweeping in manual mode or contracting on its own, release, and
// again; knobs move now and then. Noise, sines, transients and silence at
// the input. Flush-to-zero as in the plug-in.
//
// Each block is timed twice: wall clock (steady_clock), and the thread's own
// CPU time, which leaves out the time this thread was preempted on a shared
// machine. Usage: bench_spikes [minutes] [sample rate] [runs]

#include "BenchSupport.h"
#include "engine/LoopRules.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace vorl::bench;

constexpr int blockSize = 256;

double threadSeconds()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

enum class BlockKind
{
    recording,
    capture,
    looping,
    release,
    knobMove,
    count
};

const char* kindName (BlockKind kind)
{
    switch (kind)
    {
    case BlockKind::recording:
        return "recording";
    case BlockKind::capture:
        return "capture";
    case BlockKind::looping:
        return "looping";
    case BlockKind::release:
        return "loop end";
    case BlockKind::knobMove:
        return "knob move";
    case BlockKind::count:
        break;
    }
    return "?";
}

struct Timing
{
    double wall;
    double cpu;
    BlockKind kind;
};

double percentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    const auto index = (std::size_t) std::min ((double) values.size() - 1.0, p * (double) values.size());
    return values[index];
}

} // namespace

// One run of the performance; the same seed gives the same blocks every time.
static void runPerformance (double sampleRate, long long totalBlocks, std::vector<Timing>& timings)
{
    auto engine = std::make_unique<vorl::Engine>();
    engine->prepare (sampleRate);

    std::vector<float> left (blockSize), right (blockSize);
    std::mt19937 rng (2026);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    auto settings = fullChainSettings();
    TestInput input;

    timings.clear();
    timings.reserve ((std::size_t) totalBlocks);

    long long phaseBlocksLeft = (long long) (2.0 * sampleRate / blockSize);
    bool holding = false;
    int inputKind = 0;

    for (long long block = 0; block < totalBlocks; ++block)
    {
        auto kind = engine->isLooping ? BlockKind::looping : BlockKind::recording;

        if (--phaseBlocksLeft <= 0)
        {
            holding = !holding;
            settings.capture = holding;

            if (holding)
            {
                settings.bpm = vorl::minTempo + (vorl::maxTempo - vorl::minTempo) * unit (rng);
                const double beats[] = {0.25, 1.0, 2.0, 4.0, 8.0};
                settings.startBeats = beats[rng() % 5];
                settings.endBeats = settings.startBeats / (1 << (rng() % 6));
                settings.sweepBeats = 1.0 + 15.0 * unit (rng);
                settings.manualMode = unit (rng) < 0.5;
                settings.crush = unit (rng) < 0.5 ? 0.0f : (float) unit (rng);
                kind = BlockKind::capture;
                phaseBlocksLeft = (long long) ((1.0 + 6.0 * unit (rng)) * sampleRate / blockSize);
            }
            else
            {
                kind = BlockKind::release;
                phaseBlocksLeft = (long long) ((0.5 + 4.0 * unit (rng)) * sampleRate / blockSize);
            }
        }

        if (settings.manualMode)
            settings.tighten = (float) (0.5 + 0.5 * std::sin ((double) block * blockSize / sampleRate));

        if (unit (rng) < 0.002)
        {
            settings.effects.cutoff = (float) (40.0 * std::pow (500.0, unit (rng)));
            settings.effects.roomTone = (float) unit (rng);
            settings.effects.drive = (float) unit (rng);
            settings.effects.resonance = (float) unit (rng);
            settings.effects.filterMode = (int) (rng() % 3);
            settings.effects.roomTime = (float) (0.3 + 5.7 * unit (rng));
            kind = BlockKind::knobMove;
        }

        if (unit (rng) < 0.01)
            inputKind = (int) (rng() % 3);

        input.fill (left.data(), right.data(), blockSize, sampleRate);
        if (inputKind == 1)
            std::fill (left.begin(), left.end(), 0.0f), std::fill (right.begin(), right.end(), 0.0f);
        else if (inputKind == 2 && unit (rng) < 0.05)
            left[(std::size_t) (rng() % blockSize)] = 1.0f; // a click

        const auto cpuStart = threadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        engine->process (left.data(), right.data(), blockSize, settings);
        const auto wallEnd = std::chrono::steady_clock::now();
        const auto cpuEnd = threadSeconds();

        timings.push_back (
            {std::chrono::duration<double> (wallEnd - wallStart).count(), cpuEnd - cpuStart, kind});
    }
}

int main (int argc, char** argv)
{
    const auto minutes = argc > 1 ? std::atof (argv[1]) : 10.0;
    const auto sampleRate = argc > 2 ? std::atof (argv[2]) : 48000.0;
    flushDenormals();

    const auto repetitions = argc > 3 ? std::max (1, std::atoi (argv[3])) : 3;
    const auto totalBlocks = (long long) (minutes * 60.0 * sampleRate / blockSize);

    // Other processes on the machine interrupt or slow single blocks at
    // random; the same block is rarely hit in every run, so the per-block
    // minimum over identical runs shows the engine's own cost.
    std::vector<Timing> timings, run;
    for (int r = 0; r < repetitions; ++r)
    {
        runPerformance (sampleRate, totalBlocks, run);
        if (r == 0)
            timings = run;
        else
            for (std::size_t b = 0; b < timings.size(); ++b)
            {
                timings[b].wall = std::min (timings[b].wall, run[b].wall);
                timings[b].cpu = std::min (timings[b].cpu, run[b].cpu);
            }
    }

    // The first block after prepare finds the caches and the TLB cold from
    // prepare's fills of many megabytes of lines: it runs as many
    // instructions as the next (callgrind) but takes longer, as any
    // plug-in's does. It is reported on its own and the check covers the
    // performance from the second block on.
    const auto firstBlock = timings.front();
    timings.erase (timings.begin());

    std::vector<double> wall, cpu;
    for (const auto& t : timings)
    {
        wall.push_back (t.wall);
        cpu.push_back (t.cpu);
    }

    const auto report = [&] (const char* name, const std::vector<double>& values, double Timing::*field)
    {
        const auto median = percentile (values, 0.5);
        const auto slowest =
            std::max_element (timings.begin(), timings.end(),
                              [field] (const Timing& a, const Timing& b) { return a.*field < b.*field; });
        std::printf ("%-10s median %7.2f us  p99 %7.2f us  p99.99 %7.2f us  max %8.2f us (%s block)  "
                     "max/median %.2f\n",
                     name, 1e6 * median, 1e6 * percentile (values, 0.99), 1e6 * percentile (values, 0.9999),
                     1e6 * (*slowest).*field, kindName (slowest->kind), (*slowest).*field / median);
        return (*slowest).*field / median;
    };

    std::printf ("%lld blocks of %d frames at %.0f Hz (%.1f minutes), per-block minimum of %d runs\n",
                 totalBlocks, blockSize, sampleRate, minutes, repetitions);
    report ("wall", wall, &Timing::wall);
    const auto cpuRatio = report ("thread cpu", cpu, &Timing::cpu);

    // the slowest block of each kind, against the overall median
    const auto cpuMedian = percentile (cpu, 0.5);
    for (int k = 0; k < (int) BlockKind::count; ++k)
    {
        double slowest = 0.0;
        long long n = 0;
        for (const auto& t : timings)
            if ((int) t.kind == k)
            {
                slowest = std::max (slowest, t.cpu);
                ++n;
            }
        if (n > 0)
            std::printf ("  %-10s %8lld blocks, slowest %8.2f us = %.2f x median\n", kindName ((BlockKind) k),
                         n, 1e6 * slowest, slowest / cpuMedian);
    }

    std::printf ("  first block after prepare %8.2f us = %.2f x median (not in the check)\n",
                 1e6 * firstBlock.cpu, firstBlock.cpu / cpuMedian);

    // the slowest blocks themselves, to tell a kind of work from a stray one
    std::vector<std::size_t> order (timings.size());
    for (std::size_t b = 0; b < order.size(); ++b)
        order[b] = b;
    std::partial_sort (order.begin(), order.begin() + std::min<std::size_t> (5, order.size()), order.end(),
                       [&timings] (std::size_t a, std::size_t b) { return timings[a].cpu > timings[b].cpu; });
    for (std::size_t i = 0; i < std::min<std::size_t> (5, order.size()); ++i)
        std::printf (
            "  block %7zu (%s, after %s): %8.2f us\n", order[i] + 1, kindName (timings[order[i]].kind),
            order[i] > 0 ? kindName (timings[order[i] - 1].kind) : "first", 1e6 * timings[order[i]].cpu);

    std::printf ("slowest block %s 3 x median (thread cpu time)\n", cpuRatio <= 3.0 ? "within" : "ABOVE");
    return 0;
}
