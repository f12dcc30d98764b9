// Absurd but finite input: a single sample near the largest float inside a
// captured repeat, with and without the crusher and each effect. However
// large, it may not leave the engine or the chain producing samples that are
// not finite; after the release the dry signal comes through again.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using namespace vorl;
using namespace vorl::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr std::int64_t hopStart = 48000;     // 1.0 s lies on the 5 ms analysis grid
constexpr std::int64_t captureAt = 57600;    // 1.2 s
constexpr std::int64_t releaseAt = 120000;   // 2.5 s
constexpr std::int64_t recaptureAt = 144000; // 3.0 s, where the input falls silent
constexpr std::int64_t total = 168000;       // 3.5 s
constexpr float largest = std::numeric_limits<float>::max();

struct Case
{
    std::string name;
    std::int64_t offset; // of the huge sample after 1.0 s
    float value;
    void (*configure) (Settings&);
    bool pair = false; // the next sample huge with the opposite sign
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.name;
}

float sine220 (std::int64_t n)
{
    return 0.5f * (float) std::sin (6.283185307179586 * 220.0 * (double) n / sampleRate);
}

std::vector<Case> cases()
{
    using S = Settings&;
    const std::pair<const char*, void (*) (Settings&)> setups[] = {
        {"plain", [] (S) {}},
        {"crush 0.2", [] (S s) { s.crush = 0.2f; }},
        {"crush 1", [] (S s) { s.crush = 1.0f; }},
        {"drive", [] (S s) { s.effects.drive = 1.0f; }},
        {"chorus", [] (S s) { s.effects.chorus = 1.0f; }},
        {"phaser", [] (S s) { s.effects.phaser = 1.0f; }},
        {"delay", [] (S s) { s.effects.delay = 1.0f; }},
        {"room", [] (S s) { s.effects.room = 1.0f; }},
        {"resonant band-pass",
         [] (S s)
         {
             s.effects.cutoff = 1000.0f;
             s.effects.resonance = 1.0f;
             s.effects.filterMode = 2;
         }},
        {"resonant low-pass at 20 Hz",
         [] (S s)
         {
             s.effects.cutoff = 20.0f;
             s.effects.resonance = 1.0f;
         }},
        {"everything, +6 dB, half wet",
         [] (S s)
         {
             s.crush = 0.5f;
             s.mix = 0.5f;
             s.outputGain = 2.0f;
             s.effects = {5000.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1, 1.0f, 6.0f, 1.0f};
         }},
    };
    std::vector<Case> all;
    for (const auto& [name, configure] : setups)
    {
        for (const auto& [offset, value] : {std::pair<std::int64_t, float>{60, 3.0e38f},
                                            {0, largest},
                                            {1, -largest},
                                            {239, 3.0e38f},
                                            {3000, -3.0e38f}})
            all.push_back ({std::string (name) + ", " + std::to_string (offset) + " frames into the hop",
                            offset, value, configure});
        all.push_back ({std::string (name) + ", a pair of opposite signs", 60, largest, configure, true});
    }
    return all;
}

// Captures at 1.2 s, releases at 2.5 s and captures again at 3.0 s, where
// the input falls silent; returns the left output (empty if the first
// capture did not take place).
template <typename Input> std::vector<float> perform (Settings settings, Input input)
{
    Engine engine;
    engine.prepare (sampleRate);
    std::vector<float> out;
    const auto signal = [&input] (std::int64_t n) { return n >= recaptureAt ? 0.0f : input (n); };
    for (std::int64_t start = 0; start < total; start += 256)
    {
        auto block = render (signal, signal, start, 256);
        settings.capture = (start + 256 > captureAt && start < releaseAt) || start >= recaptureAt;
        engine.process (block.left.data(), block.right.data(), 256, settings);
        if (start == captureAt - captureAt % 256 && !engine.isLooping)
            return {};
        out.insert (out.end(), block.left.begin(), block.left.end());
    }
    return out;
}

double rmsAfterRecapture (const std::vector<float>& out)
{
    double sumOfSquares = 0.0;
    for (auto n = recaptureAt + 4800; n < total; ++n)
        sumOfSquares += (double) out[(std::size_t) n] * out[(std::size_t) n];
    return std::sqrt (sumOfSquares / (double) (total - recaptureAt - 4800));
}

class HugeInput : public ::testing::TestWithParam<Case>
{
};

TEST_P (HugeInput, LeavesNoSampleThatIsNotFiniteAndBothPathsRecover)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);
    Settings settings;
    settings.manualMode = false;
    c.configure (settings);

    const auto huge = hopStart + c.offset;
    const auto out =
        perform (settings,
                 [&] (std::int64_t n) {
                     return n == huge ? c.value : (c.pair && n == huge + 1) ? -c.value : sine220 (n);
                 });
    ASSERT_FALSE (out.empty());

    std::int64_t firstNotFinite = -1;
    for (std::size_t n = 0; n < out.size() && firstNotFinite < 0; ++n)
        if (!std::isfinite (out[n]))
            firstNotFinite = (std::int64_t) n;
    EXPECT_EQ (firstNotFinite, -1) << "the huge sample came in at " << huge;

    // 100 ms after the release the output is the dry sine at the output gain
    // again (the tails of the delay and the room stay behind the closed gate).
    double worst = 0.0;
    for (auto n = releaseAt + 4800; n < recaptureAt; ++n)
        worst =
            std::max (worst, (double) std::abs (out[(std::size_t) n] - settings.outputGain * sine220 (n)));
    EXPECT_LT (worst, 1.0e-4);

    // A new capture of the sine, over silent input, is heard at least half as
    // loud as in the same performance without the huge sample: the wet path
    // works again too. (A resonant filter may still ring from the impulse.)
    const auto clean = perform (settings, sine220);
    EXPECT_GT (rmsAfterRecapture (out), 0.5 * rmsAfterRecapture (clean));
}

INSTANTIATE_TEST_SUITE_P (TableOfCases, HugeInput, ::testing::ValuesIn (cases()),
                          [] (const auto& info)
                          {
                              std::string name;
                              for (const auto ch : info.param.name)
                                  name += std::isalnum ((unsigned char) ch) ? ch : '_';
                              return name;
                          });

} // namespace
