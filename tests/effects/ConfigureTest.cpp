// Buffer sizing, reset and the way configure takes its settings.

#include "EffectsTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{

using vorl::Effects;
using vorl::EffectSettings;
using namespace vorl::test;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// NaN compares unequal to everything, itself included, so a NaN that got through configure into a
// target would fail the equality checks below.
constexpr float inf = std::numeric_limits<float>::infinity();

// Visits the delay, chorus, room and diffuser buffers in a fixed order. Callers that number the
// buffers with a running index rely on that order being the same on each call.
template <typename Fn> void forEachBuffer (Effects& fx, Fn&& fn)
{
    for (auto& b : fx.delayLine)
        fn (b);
    for (auto& b : fx.chorusLine)
        fn (b);
    for (auto& b : fx.roomLines)
        fn (b);
    for (auto& b : fx.diffuser)
        fn (b);
}

// Compares by value, so a negative zero counts as zero and a NaN does not. An empty buffer passes,
// which is why the tests that use this also check sizes or storage.
bool allZero (const std::vector<float>& buffer)
{
    return std::all_of (buffer.begin(), buffer.end(), [] (float x) { return x == 0.0f; });
}

// The generator is seeded afresh on each call, so the same seed and frame count give the same
// input. The processed frames are thrown away; only the state they leave in fx matters to the
// callers.
void feedNoise (Effects& fx, int frames, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (int n = 0; n < frames; ++n)
    {
        std::array<float, 2> frame{dist (rng), dist (rng)};
        fx.process (frame);
    }
}

//==============================================================================
struct BufferLengths
{
    double sampleRate;
    std::size_t delay;
    std::size_t chorus;
    // Indexed like roomLines, shortest line first; the decay test further down depends on the
    // lengths rising with the index.
    std::array<std::size_t, 8> room;
    std::array<std::size_t, 4> diffusers;
};

TEST (EffectsPrepare, BufferLengthsFollowTheSampleRate)
{
    // The delay length is the rate times 1.1, cut to a whole number, plus 4: 44100 gives 48510 + 4
    // = 48514 and 48000 gives 52800 + 4 = 52804. The chorus lengths likewise fit 0.05 s plus 4, as
    // in 2400 + 4 = 2404.
    const BufferLengths cases[] = {
        {44100.0, 48514, 2209, {1372, 1645, 1848, 1928, 2113, 2351, 2616, 2986}, {208, 322, 499, 790}},
        {48000.0, 52804, 2404, {1493, 1791, 2012, 2098, 2300, 2559, 2847, 3250}, {226, 351, 543, 860}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        Effects fx;
        fx.prepare (c.sampleRate);

        EXPECT_EQ (fx.sampleRate, c.sampleRate);
        for (const auto& line : fx.delayLine)
            EXPECT_EQ (line.size(), c.delay);
        for (const auto& line : fx.chorusLine)
            EXPECT_EQ (line.size(), c.chorus);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ (fx.roomLines[i].size(), c.room[i]) << "room line " << i;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ (fx.diffuser[i].size(), c.diffusers[i]) << "diffuser " << i + 1;
    }
}

TEST (EffectsPrepare, RateOutsideTheEngineRangeIsClamped)
{
    // The engine clamps its rate before it gets here; the chain does the same
    // so that a stray rate cannot give it zero-length lines or a NaN phase.
    const std::pair<double, double> cases[] = {
        {0.0, 8000.0}, {-44100.0, 8000.0}, {1.0e6, 384000.0}, {std::numeric_limits<double>::quiet_NaN(), 48000.0}};

    // Finite rates go to the nearer limit, 8000 or 384000, while NaN has no nearer limit and
    // becomes 48000.
    for (const auto& [given, used] : cases)
    {
        SCOPED_TRACE (given);
        Effects fx;
        prepareAndConfigure (fx, given, neutralSettings());
        EXPECT_EQ (fx.sampleRate, used);
        // The line must be sized from the clamped rate, not the given one: a given rate of 0
        // yields 8800 + 4 = 8804 samples.
        EXPECT_EQ (fx.delayLine[0].size(), (std::size_t) (used * 1.1) + 4);

        std::array<float, 2> frame {0.5f, 0.5f};
        fx.process (frame);
        EXPECT_EQ (frame[0], 0.5f);
        // One frame has to move the phase forward. The comparison is also false for NaN, so it
        // catches a phase spoiled by a bad rate.
        EXPECT_GT (fx.lfoPhase, 0.0);
    }
}

TEST (EffectsPrepare, ShorterRateReusesStorageAndClearsIt)
{
    Effects fx;
    prepareAndConfigure (fx, 48000.0, neutralSettings());
    // 60000 frames is more than the longest buffer at this rate, 52804 samples, so the noise runs
    // for over a full lap before prepare has to clear it.
    feedNoise (fx, 60000);

    // Addresses and capacities are recorded before the second prepare, in visiting order, so that
    // entry i below belongs to the same buffer.
    std::vector<const float*> data;
    std::vector<std::size_t> capacity;
    forEachBuffer (fx,
                   [&] (std::vector<float>& b)
                   {
                       data.push_back (b.data());
                       capacity.push_back (b.capacity());
                   });

    long allocations = 0;
    {
        // Only prepare runs between opening the scope and reading the count. The vectors above
        // grow before it and the expectations run after it, so neither can add to the number.
        vorl::test::AllocationScope scope;
        fx.prepare (44100.0);
        allocations = scope.allocations();
    }
    EXPECT_EQ (allocations, 0);

    std::size_t i = 0;
    forEachBuffer (fx,
                   [&] (std::vector<float>& b)
                   {
                       EXPECT_EQ (b.data(), data[i]) << "buffer " << i;
                       EXPECT_EQ (b.capacity(), capacity[i]) << "buffer " << i;
                       // The size must have dropped below the old capacity, 48514 against at least
                       // 52804 for the delay line. Together with the unchanged address this shows
                       // the buffer was shortened in place.
                       EXPECT_LT (b.size(), capacity[i]) << "buffer " << i;
                       EXPECT_TRUE (allZero (b)) << "buffer " << i;
                       ++i;
                   });
    EXPECT_EQ (fx.delayLine[0].size(), 48514u);
    EXPECT_EQ (fx.roomLines[7].size(), 2986u);
}

TEST (EffectsPrepare, DelayTimeFromAFasterRateStaysInsideTheShorterLine)
{
    Effects fx;
    // Half a beat at 30 BPM is one second, 384000 samples here. The line at 44100 Hz holds only
    // 48514, so a delay time carried over unchanged would point far outside it.
    prepareAndConfigure (fx, 384000.0, neutralSettings(), 30.0);
    ASSERT_DOUBLE_EQ (fx.delaySamples, 384000.0);

    fx.prepare (44100.0);
    // These are the same limits configure keeps: at least one sample and at most the line length
    // minus 2, here 48512. prepare has to apply them itself because no configure has run since the
    // rate changed.
    EXPECT_LE (fx.delaySamples, (double) fx.delayLine[0].size() - 2.0);
    EXPECT_GE (fx.delaySamples, 1.0);

    // A frame before the next configure must read inside the line.
    std::array<float, 2> frame{0.5f, -0.5f};
    fx.process (frame);
    EXPECT_TRUE (std::isfinite (frame[0]) && std::isfinite (frame[1]));
}

TEST (EffectsPrepare, ProcessBeforePrepareLeavesTheFrameAlone)
{
    // Neither prepare nor configure has run on this instance, so process must cope with that state
    // and return the frame exactly as given.
    Effects fx;
    std::array<float, 2> frame{0.25f, -0.75f};
    fx.process (frame);
    EXPECT_EQ (frame[0], 0.25f);
    EXPECT_EQ (frame[1], -0.75f);
}

//==============================================================================
TEST (EffectsReset, KeepsTargetsAndRestartsFromNeutral)
{
    Effects fx;
    EffectSettings s;
    // The values checked after the reset sit away from their neutral ones, such as a cutoff of 800
    // against 20000 and a tone of 0.1 against 0.5, so a field that reset forgot would show.
    s.cutoff = 800.0f;
    s.drive = 0.6f;
    s.chorus = 0.4f;
    s.phaser = 0.3f;
    s.delay = 0.9f;
    s.room = 0.7f;
    s.filterMode = 2;
    s.resonance = 0.8f;
    s.roomTime = 4.0f;
    s.roomTone = 0.1f;
    prepareAndConfigure (fx, 48000.0, s, 97.0);
    // 9000 frames are 187.5 ms, nearly 19 time constants of the 10 ms smoothing, so the smoothed
    // values are close to their targets when reset is called. It is also longer than any room line
    // at this rate.
    feedNoise (fx, 9000);

    // Taken as a copy, since a reference would follow whatever reset did to the original and the
    // comparison would prove nothing.
    const auto targetBefore = fx.target;
    const auto delayBefore = fx.delaySamples;
    const auto smoothingBefore = fx.smoothing;
    const auto* storage = fx.delayLine[0].data();

    long allocations = 0;
    {
        vorl::test::AllocationScope scope;
        fx.reset();
        allocations = scope.allocations();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (fx.delayLine[0].data(), storage);

    EXPECT_EQ (fx.target.cutoff, targetBefore.cutoff);
    EXPECT_EQ (fx.target.drive, targetBefore.drive);
    EXPECT_EQ (fx.target.room, targetBefore.room);
    EXPECT_EQ (fx.target.roomTone, targetBefore.roomTone);
    EXPECT_EQ (fx.delaySamples, delayBefore);
    EXPECT_EQ (fx.smoothing, smoothingBefore);
    EXPECT_EQ (fx.sampleRate, 48000.0);

    EXPECT_EQ (fx.current.cutoff, 20000.0f);
    EXPECT_EQ (fx.current.drive, 0.0f);
    EXPECT_EQ (fx.current.chorus, 0.0f);
    EXPECT_EQ (fx.current.phaser, 0.0f);
    EXPECT_EQ (fx.current.delay, 0.0f);
    EXPECT_EQ (fx.current.room, 0.0f);
    EXPECT_EQ (fx.current.resonance, 0.0f);
    EXPECT_EQ (fx.current.roomTone, 0.5f);
    EXPECT_EQ (fx.modeGain, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    // Unlike the continuous targets above, the mode target is not kept: mode 2 was configured, yet
    // reset puts it back to the first response. The line gain targets below return to 0.7 in the
    // same way, so both need a configure after a reset.
    EXPECT_EQ (fx.modeTarget, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    for (std::size_t j = 0; j < 8; ++j)
    {
        EXPECT_EQ (fx.lineGain[j], 0.7f);
        EXPECT_EQ (fx.lineGainTarget[j], 0.7f);
        EXPECT_EQ (fx.lineIndex[j], 0u);
        EXPECT_EQ (fx.lineDamp[j], 0.0f);
    }
    EXPECT_EQ (fx.delayWrite, 0u);
    EXPECT_EQ (fx.chorusWrite, 0u);
    EXPECT_EQ (fx.lfoPhase, 0.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (fx.filterState1[(std::size_t) ch], 0.0);
        EXPECT_EQ (fx.filterState2[(std::size_t) ch], 0.0);
        for (auto z : fx.phaserState[(std::size_t) ch])
            EXPECT_EQ (z, 0.0f);
    }
    forEachBuffer (fx, [] (std::vector<float>& b) { EXPECT_TRUE (allZero (b)); });

    // The phase advances before its first use.
    std::array<float, 2> frame{0.0f, 0.0f};
    fx.process (frame);
    // The phase is counted in cycles, not radians: one frame at 0.35 Hz adds 0.35 / 48000, about
    // 7.3e-6.
    EXPECT_DOUBLE_EQ (fx.lfoPhase, 0.35 / 48000.0);
    // ...and the smoothed values glide from neutral toward the kept targets.
    EXPECT_LT (fx.current.cutoff, 20000.0f);
    // One smoothing step covers about 0.00208 of the 19200 Hz between 20000 and 800, roughly 40
    // Hz, so the cutoff lands near 19960.
    EXPECT_GT (fx.current.cutoff, 19900.0f);
    // The filter stays low-pass until the next configure selects the mode.
    EXPECT_EQ (fx.modeGain, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    fx.configure (s, 97.0);
    fx.process (frame);
    EXPECT_GT (fx.modeGain[2], 0.0f);
    // The first step from 0 toward 1 gives about 0.0021. The upper bound rules out a mode that
    // switches at once.
    EXPECT_LT (fx.modeGain[2], 0.01f);
}

//==============================================================================
TEST (EffectsConfigure, DelayIsHalfABeatWithinTheLine)
{
    struct Case
    {
        double sampleRate, bpm, expected;
    };
    // Half a beat lasts 30 / BPM seconds, so 48000 Hz at 120 BPM gives 12000 samples. At 20 BPM
    // the result would be 72000 and is cut to 52804 - 2. A negative tempo ends at the lower limit,
    // whereas NaN and infinity act as 120 BPM.
    const Case cases[] = {
        {48000.0, 120.0, 12000.0},
        {48000.0, 30.0, 48000.0},
        {48000.0, 300.0, 4800.0},
        {44100.0, 120.0, 11025.0},
        {44100.0, 97.0, 44100.0 * 30.0 / 97.0}, // stays fractional
        {48000.0, 20.0, 52802.0},               // limited to the line length minus 2
        {48000.0, 1.0e7, 1.0},                  // never below one sample
        {48000.0, -5.0, 1.0},
        {48000.0, std::numeric_limits<double>::quiet_NaN(), 12000.0},
        {48000.0, std::numeric_limits<double>::infinity(), 12000.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.bpm << " BPM");
        Effects fx;
        prepareAndConfigure (fx, c.sampleRate, neutralSettings(), c.bpm);
        EXPECT_DOUBLE_EQ (fx.delaySamples, c.expected);
    }
}

TEST (EffectsConfigure, RoomLineGainsFallBy60DecibelsInTheRoomTime)
{
    struct Case
    {
        float roomTime, firstLine, lastLine;
    };
    // A line's gain is 10 to the power of -3 * length / (roomTime * rate). For 1.8 s and the first
    // line of 1493 samples the exponent is about -0.0518, which gives 0.8875.
    const Case cases[] = {{0.3f, 0.4886f, 0.2103f}, {1.8f, 0.8875f, 0.7712f}, {6.0f, 0.9648f, 0.9250f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.roomTime);
        Effects fx;
        auto s = neutralSettings();
        s.roomTime = c.roomTime;
        prepareAndConfigure (fx, 48000.0, s);

        EXPECT_NEAR (fx.lineGainTarget[0], c.firstLine, 5e-5);
        EXPECT_NEAR (fx.lineGainTarget[7], c.lastLine, 5e-5);

        for (std::size_t j = 0; j < 8; ++j)
        {
            // Circulating for roomTime seconds through line j alone loses 60 dB.
            const auto trips = c.roomTime * 48000.0 / (double) fx.roomLines[j].size();
            // At 1.8 s the first line is passed 86400 / 1493, about 57.9 times, and 0.8875 to that
            // power is about 0.001, or -60 dB.
            EXPECT_NEAR (toDecibels (std::pow ((double) fx.lineGainTarget[j], trips)), -60.0, 1e-3);
            if (j > 0)
            {
                // A longer line is passed fewer times in the same period, so it must lose more on
                // each pass for all lines to decay together.
                EXPECT_LT (fx.lineGainTarget[j], fx.lineGainTarget[j - 1]);
            }
        }

        // configure only sets the target; the frames glide toward it.
        EXPECT_EQ (fx.lineGain[0], 0.7f);
    }
}

TEST (EffectsConfigure, SmoothingHasATenMillisecondTimeConstant)
{
    // The coefficient is 1 - exp (-1 / (0.01 * rate)). At 48000 Hz that is 0.0020812, while the
    // plain quotient 1 / 480 would be 0.0020833; the tolerance of 5e-8 tells the two apart.
    const std::pair<double, float> cases[] = {{48000.0, 0.0020812f}, {44100.0, 0.0022650f}};

    for (const auto& [sampleRate, expected] : cases)
    {
        SCOPED_TRACE (sampleRate);
        Effects fx;
        prepareAndConfigure (fx, sampleRate, neutralSettings());
        EXPECT_NEAR (fx.smoothing, expected, 5e-8);

        // After 10 ms of frames a step has covered 1 - 1/e of its way.
        const auto remaining = std::pow (1.0 - (double) fx.smoothing, 0.01 * sampleRate);
        EXPECT_NEAR (remaining, std::exp (-1.0), 1e-3);
    }
}

TEST (EffectsConfigure, ClampsAndReplacesEveryField)
{
    // Each row changes some settings and names the whole expected target, since all the fields
    // listed below are compared. A clamp that disturbed a neighbouring field would fail too.
    struct Case
    {
        const char* name;
        EffectSettings settings;
        Effects::Controls expected;
    };

    // Both helpers start from a default object and apply one change, so a row shows only what
    // differs. An empty change in the expected column means the target equals a default Controls.
    auto with = [] (auto change)
    {
        EffectSettings s;
        change (s);
        return s;
    };
    auto controls = [] (auto change)
    {
        Effects::Controls c;
        change (c);
        return c;
    };

    // Infinity is not treated alike everywhere. The amounts clamp it, to 1 when positive, but
    // cutoff, resonance and roomTone fall back to their defaults: a resonance of 1.5 becomes 1, an
    // infinite one does not, and a cutoff of -infinity does not become 20.
    const Case cases[] = {
        {"cutoff below range", with ([] (auto& s) { s.cutoff = 5.0f; }),
         controls ([] (auto& c) { c.cutoff = 20.0f; })},
        {"cutoff above range", with ([] (auto& s) { s.cutoff = 25000.0f; }), controls ([] (auto&) {})},
        {"cutoff infinite", with ([] (auto& s) { s.cutoff = inf; }), controls ([] (auto&) {})},
        {"cutoff -infinite", with ([] (auto& s) { s.cutoff = -inf; }), controls ([] (auto&) {})},
        {"cutoff NaN", with ([] (auto& s) { s.cutoff = nan; }), controls ([] (auto&) {})},
        {"cutoff in range", with ([] (auto& s) { s.cutoff = 440.0f; }),
         controls ([] (auto& c) { c.cutoff = 440.0f; })},
        {"amounts above 1", with ([] (auto& s) { s.drive = s.chorus = s.phaser = s.delay = s.room = 3.0f; }),
         controls ([] (auto& c) { c.drive = c.chorus = c.phaser = c.delay = c.room = 1.0f; })},
        {"amounts below 0", with ([] (auto& s) { s.drive = s.chorus = s.phaser = s.delay = s.room = -0.5f; }),
         controls ([] (auto&) {})},
        {"amounts NaN", with ([] (auto& s) { s.drive = s.chorus = s.phaser = s.delay = s.room = nan; }),
         controls ([] (auto&) {})},
        {"amounts infinite", with ([] (auto& s) { s.drive = s.chorus = s.phaser = s.delay = s.room = inf; }),
         controls ([] (auto& c) { c.drive = c.chorus = c.phaser = c.delay = c.room = 1.0f; })},
        {"resonance above", with ([] (auto& s) { s.resonance = 1.5f; }),
         controls ([] (auto& c) { c.resonance = 1.0f; })},
        {"resonance NaN", with ([] (auto& s) { s.resonance = nan; }), controls ([] (auto&) {})},
        {"roomTone below", with ([] (auto& s) { s.roomTone = -2.0f; }),
         controls ([] (auto& c) { c.roomTone = 0.0f; })},
        {"roomTone NaN", with ([] (auto& s) { s.roomTone = nan; }), controls ([] (auto&) {})},
        {"roomTone infinite", with ([] (auto& s) { s.roomTone = inf; }), controls ([] (auto&) {})},
        {"resonance infinite", with ([] (auto& s) { s.resonance = inf; }), controls ([] (auto&) {})},
        {"amounts -infinite",
         with ([] (auto& s) { s.drive = s.chorus = s.phaser = s.delay = s.room = -inf; }),
         controls ([] (auto&) {})},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Effects fx;
        prepareAndConfigure (fx, 48000.0, c.settings);
        EXPECT_EQ (fx.target.cutoff, c.expected.cutoff);
        EXPECT_EQ (fx.target.drive, c.expected.drive);
        EXPECT_EQ (fx.target.chorus, c.expected.chorus);
        EXPECT_EQ (fx.target.phaser, c.expected.phaser);
        EXPECT_EQ (fx.target.delay, c.expected.delay);
        EXPECT_EQ (fx.target.room, c.expected.room);
        EXPECT_EQ (fx.target.resonance, c.expected.resonance);
        EXPECT_EQ (fx.target.roomTone, c.expected.roomTone);
        // configure never touches the smoothed values
        EXPECT_EQ (fx.current.cutoff, 20000.0f);
    }
}

TEST (EffectsConfigure, RoomTimeOutsideTheRangeActsAsItsLimit)
{
    // Finite values go to the nearer end of 0.3 to 6 seconds. Infinities do not: they act as 1.8,
    // the same as NaN.
    const std::pair<float, float> cases[] = {
        {10.0f, 6.0f}, {0.1f, 0.3f}, {nan, 1.8f}, {inf, 1.8f}, {-inf, 1.8f}};

    for (const auto& [given, actsAs] : cases)
    {
        SCOPED_TRACE (given);
        // The effect of the room time is read from the line gains, so a second instance configured
        // with the in-range value supplies the reference. Both run the same calculation, which
        // allows an exact comparison.
        Effects a, b;
        auto s = neutralSettings();
        s.roomTime = given;
        prepareAndConfigure (a, 48000.0, s);
        s.roomTime = actsAs;
        prepareAndConfigure (b, 48000.0, s);
        EXPECT_EQ (a.lineGainTarget, b.lineGainTarget);
    }
}

TEST (EffectsConfigure, FilterModeSelectsOneResponse)
{
    // Modes below 0 act as 0 and modes above 2 as 2, so exactly one of the three gains is 1
    // whatever number comes in.
    const std::pair<int, std::array<float, 3>> cases[] = {
        {-1, {1.0f, 0.0f, 0.0f}}, {0, {1.0f, 0.0f, 0.0f}}, {1, {0.0f, 1.0f, 0.0f}},
        {2, {0.0f, 0.0f, 1.0f}},  {7, {0.0f, 0.0f, 1.0f}},
    };

    for (const auto& [mode, expected] : cases)
    {
        SCOPED_TRACE (mode);
        Effects fx;
        auto s = neutralSettings();
        s.filterMode = mode;
        prepareAndConfigure (fx, 48000.0, s);
        EXPECT_EQ (fx.modeTarget, expected);
        // configure moves only the target. The gain in use stays on the first response until
        // frames are processed, so a mode change fades in.
        EXPECT_EQ (fx.modeGain, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    }
}

} // namespace
