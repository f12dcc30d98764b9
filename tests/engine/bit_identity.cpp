// The engine and its effect chain must keep every output bit while their
// code is made faster. A long randomised performance (rates from 8 to
// 384 kHz, block sizes from 1 to 1025 frames, mono buses, resets, knob moves,
// captures, manual and automatic contraction, crush, near-denormal and
// subnormal input) is hashed and compared with the hash the code gave when
// its sound last changed on purpose, under flush-to-zero as the plug-in runs it.
//
// A change that is meant to move samples changes these hashes: run the test,
// check the new sound by ear and by the other tests, and take the printed
// hashes over.

#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{

// Plays a pseudo-random performance through the engine and reduces every output bit to one 64-bit
// number per sample rate. A scoped floating-point mode surrounds the run; one seeded generator
// then decides block sizes, resets, knob moves and input, and the samples the engine writes back
// in place go into the hash. Because all decisions share that generator, adding, removing or
// reordering a single draw changes everything after it, and so the hash.
class FlushToZero
{
  public:
#if defined(__SSE__)
    FlushToZero() : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | 0x8040u);
    }
    ~FlushToZero()
    {
        _mm_setcsr (saved);
    }

  private:
    unsigned saved;
#endif
};

// FNV-1a over the samples' bits.
struct Hash
{
    std::uint64_t value = 14695981039346656037ull;

    // Takes each sample's bits from the lowest byte up by shifting, so the result does not depend
    // on the machine's byte order. Working on bits rather than values means that 0.0 and -0.0 hash
    // differently.
    void add (const float* samples, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &samples[i], sizeof (bits));
            for (int b = 0; b < 4; ++b, bits >>= 8)
                value = (value ^ (bits & 0xffu)) * 1099511628211ull;
        }
    }
};

class Performance
{
  public:
    explicit Performance (unsigned seed) : rng (seed) {}

    double uniform() { return std::uniform_real_distribution<double> (0.0, 1.0) (rng); }
    bool chance (double p) { return uniform() < p; }
    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

    // Called once per block, so the chances are per block, not per unit of time. Settings not
    // drawn keep their values from earlier blocks.
    void moveKnobs (vorl::Settings& s)
    {
        if (chance (0.02))
            s.capture = !s.capture;
        if (chance (0.005))
            s.recapture = !s.recapture;
        if (chance (0.02))
        {
            // Start and end are drawn independently, so the end may be longer than the start.
            const double beats[] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125};
            s.startBeats = beats[pick (8)];
            s.endBeats = beats[pick (8)];
            s.sweepBeats = 0.25 + 20.0 * uniform();
            s.bpm = 30.0 + 270.0 * uniform();
        }
        if (chance (0.05))
        {
            s.manualMode = chance (0.5);
            s.tighten = (float) uniform();
        }
        // Sees the mode chosen just above. Small steps of at most 0.05 either way imitate a
        // turning knob, where the draw above makes it jump; the clamp keeps 0.98 + 0.04 at 1.
        if (s.manualMode && chance (0.3))
            s.tighten = std::clamp (s.tighten + (float) (0.1 * uniform() - 0.05), 0.0f, 1.0f);
        if (chance (0.03))
        {
            s.crush = chance (0.5) ? 0.0f : (float) uniform();
            s.decay = (float) uniform();
            s.mix = (float) uniform();
            s.outputGain = (float) (2.0 * uniform());
        }

        auto& e = s.effects;
        // Nine blocks in ten take -1 and change no effect; otherwise one of the eight groups
        // moves.
        switch (chance (0.1) ? pick (8) : -1)
        {
        case 0:
            // Spreads the cutoff evenly over octaves from 20 to 20000: a draw of 0.5 gives about
            // 632.
            e.cutoff = (float) (20.0 * std::pow (1000.0, uniform()));
            break;
        case 1:
            e.drive = chance (0.2) ? 0.0f : (float) uniform();
            break;
        case 2:
            e.chorus = (float) uniform();
            e.phaser = (float) uniform();
            break;
        case 3:
            e.delay = (float) uniform();
            e.room = (float) uniform();
            break;
        case 4:
            e.filterMode = pick (3);
            e.resonance = (float) uniform();
            break;
        case 5:
            e.roomTime = (float) (0.3 + 5.7 * uniform());
            e.roomTone = (float) uniform();
            break;
        case 6:
            // Stays near the top of the range, which the draw in case 0 reaches only about three
            // times in a thousand.
            e.cutoff = 19600.0f + 400.0f * (float) uniform();
            break;
        case 7:
            e = vorl::EffectSettings{}; // every effect off
            break;
        default:
            break;
        }
    }

    // Noise, sines, clicks, silence, near-denormal and subnormal noise.
    void fill (float* left, float* right, int frames, double sampleRate)
    {
        for (int i = 0; i < frames; ++i)
        {
            // Segments run on across block boundaries. The count starts at zero, so the very first
            // frame draws a kind; at 48 kHz a segment lasts 960 to about 20160 frames.
            if (--remaining <= 0)
            {
                kind = pick (6);
                remaining = (int) (sampleRate * (0.02 + 0.4 * uniform()));
                // Reaches 1.15, so some input exceeds full scale.
                level = (float) (0.05 + 1.1 * uniform());
            }

            // Advances during every kind of input, so the sine's phase depends only on the frames
            // played.
            phase += 2.0 * 3.141592653589793 * 220.0 / sampleRate;
            const auto noise = [this] { return (float) (2.0 * uniform() - 1.0); };
            float l = 0.0f, r = 0.0f;

            switch (kind)
            {
            case 0:
                // The comma fixes the order of the two draws, left before right.
                l = level * noise(), r = level * noise();
                break;
            case 1:
                l = level * (float) std::sin (phase), r = level * (float) std::sin (1.5 * phase);
                break;
            case 2:
                if (chance (0.002))
                    l = r = chance (0.5) ? level : -level;
                break;
            case 3:
                l = 1.0e-36f * noise(), r = 1.0e-36f * noise();
                break;
            case 4:
                l = 1.0e-40f * noise(), r = 1.0e-40f * noise();
                break;
            default:
                break;
            }

            left[i] = l;
            // For a mono bus both pointers are the same, so this second write is the one that
            // stays.
            right[i] = r;
        }
    }

  private:
    std::mt19937 rng;
    int kind = 0, remaining = 0;
    float level = 0.5f;
    double phase = 0.0;
};

std::uint64_t performanceHash (double sampleRate, double seconds, unsigned seed)
{
    FlushToZero flushToZero;
    Performance performance (seed);
    auto engine = std::make_unique<vorl::Engine>();
    engine->prepare (sampleRate);

    vorl::Settings settings;
    settings.effects.drive = 0.5f;
    settings.effects.delay = 0.5f;
    settings.effects.room = 0.5f;
    settings.effects.chorus = 0.5f;
    settings.effects.phaser = 0.5f;
    settings.effects.cutoff = 3000.0f;

    std::vector<float> left (1025), right (1025);
    Hash hash;
    const auto total = (long long) (seconds * sampleRate);
    bool mono = false;

    for (long long done = 0; done < total;)
    {
        // The largest block is 1 + 1024 = 1025 frames, exactly what the buffers hold.
        const auto frames = performance.chance (0.5) ? 1 + performance.pick (1025) : 256;
        if (performance.chance (0.001))
            engine->reset();
        if (performance.chance (0.01))
            mono = !mono;
        if (performance.chance (0.002))
            engine->alignToTimeline ((std::int64_t) done);

        performance.moveKnobs (settings);
        // Passing one pointer twice is how the engine gets a mono bus; the same samples are then
        // hashed twice.
        float* r = mono ? left.data() : right.data();
        performance.fill (left.data(), r, frames, sampleRate);
        engine->process (left.data(), r, frames, settings);
        hash.add (left.data(), (std::size_t) frames);
        hash.add (r, (std::size_t) frames);
        // The last block is not cut short, so a run may pass the total by up to 1024 frames.
        done += frames;
    }

    return hash.value;
}

struct Case
{
    double sampleRate;
    std::uint64_t expected;
};

void check (const Case& c, double seconds)
{
    // Seeding with the rate gives each rate its own performance, independent of the other rows in
    // the table.
    const auto hash = performanceHash (c.sampleRate, seconds, (unsigned) c.sampleRate);
    // A mismatch does not stop the loop over the rates, so one run prints every new hash.
    EXPECT_EQ (hash, c.expected) << "now 0x" << std::hex << hash;
    // Printed in the form of a table row, ready to paste into the included list.
    std::printf ("{%.0f, 0x%016llxull},\n", c.sampleRate, (unsigned long long) hash);
}

#ifdef VORL_BIT_IDENTITY_LONG
// Two minutes per rate.
TEST (BitIdentity, LongPerformanceAtEveryRate)
{
    const Case cases[] = {
#include "bit_identity_long.inc"
    };
    for (const auto& c : cases)
        check (c, 120.0);
}
#else
// Ten seconds per rate.
TEST (BitIdentity, ShortPerformanceAtSeveralRates)
{
    // The hash covers the whole run, so these rows cannot be shared with the two-minute table,
    // even for the same rate and seed.
    const Case cases[] = {
#include "bit_identity_short.inc"
    };
    for (const auto& c : cases)
        check (c, 10.0);
}
#endif

} // namespace
