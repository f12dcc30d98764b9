// The chain as a whole: neutral pass, buffer sizing, reset, and the way configure takes its settings.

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

// The stage check accepts the chain's stages and rejects a type that lacks
// one part of the shape, here the fill from the smoothed controls.
struct StageWithoutFill
{
    // Only holdFirst is here, so the type misses the fill and nothing else; a second missing part
    // would let the rejection below pass for the wrong reason.
    struct Controls
    {
        void holdFirst (int) {}
    };
    // The bodies are empty because the check looks at the shape alone, at compile time; no object
    // of this type is ever made.
    void prepare (double) {}
    void reset() {}
    int view() const { return 0; }
    void process (const vorl::Batch&, const Controls&) {}
};
// The rejection keeps the check honest: a trait that answered true for any type would still
// satisfy the next assertion, but not this one.
static_assert (!vorl::isStage<StageWithoutFill>::value);
static_assert (vorl::isStage<vorl::Room>::value && vorl::isStage<vorl::Drive>::value);

// Visits the buffers in a fixed order: delay, chorus, room lines, diffusers.
// ShorterRateReusesStorageAndClearsIt pairs two visits by a running index, so the order and the
// set must be the same in both. A new stage with a line of its own has to be added here, or the
// storage and clearing tests pass it by.
template <typename Fn> void forEachBuffer (const Effects& fx, Fn&& fn)
{
    for (auto& b : fx.view().stage<vorl::PingPongDelay>().delayLine)
        fn (b);
    for (auto& b : fx.view().stage<vorl::Chorus>().chorusLine)
        fn (b);
    for (auto& b : fx.view().stage<vorl::Room>().roomLines)
        fn (b);
    for (auto& b : fx.view().stage<vorl::Room>().diffuser)
        fn (b);
}

// An empty buffer counts as zero, so callers that need a line to exist have to check its size as
// well. Only the elements within size() are looked at, not spare capacity.
bool allZero (const std::vector<float>& buffer)
{
    return std::all_of (buffer.begin(), buffer.end(), [] (float x) { return x == 0.0f; });
}

// The seed is fixed by default, so two chains fed by separate calls hear the same noise and can be
// compared afterwards. The output is thrown away; only the state left in the chain matters.
void feedNoise (Effects& fx, int frames, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (int n = 0; n < frames; ++n)
    {
        // A braced list is evaluated left to right, so the left sample is drawn before the right
        // one and the sequence is the same on each run.
        std::array<float, 2> frame{dist (rng), dist (rng)};
        fx.process (frame);
    }
}

//==============================================================================
TEST (Chain, PassesFramesBitForBitWhileEveryLineRuns)
{
    Effects fx;
    prepareAndConfigure (fx, 48000.0, neutralSettings());

    const std::size_t frames = 60000; // longer than the delay line, so every ring wraps
    // The sides get different seeds, so that swapped or mixed channels show up as mismatches.
    const auto left = noise (frames, 11);
    const auto right = noise (frames, 12);
    // Counted rather than expected inside the loop: a broken chain then gives one failure with a
    // number, not up to 120000 messages.
    std::size_t mismatches = 0;

    for (std::size_t n = 0; n < frames; ++n)
    {
        std::array<float, 2> frame{left[n], right[n]};
        fx.process (frame);
        // Exact comparison with no tolerance; each side adds 0 or 1, and a NaN in the output
        // counts as a mismatch too.
        mismatches += (frame[0] != left[n]) + (frame[1] != right[n]);
    }
    EXPECT_EQ (mismatches, 0u);

    // The lines and states kept running underneath.
    auto holdsSignal = [] (const std::vector<float>& b)
    { return std::any_of (b.begin(), b.end(), [] (float x) { return x != 0.0f; }); };
    for (const auto& b : fx.view().stage<vorl::PingPongDelay>().delayLine)
        EXPECT_TRUE (holdsSignal (b));
    for (const auto& b : fx.view().stage<vorl::Chorus>().chorusLine)
        EXPECT_TRUE (holdsSignal (b));
    for (const auto& b : fx.view().stage<vorl::Room>().roomLines)
        EXPECT_TRUE (holdsSignal (b));
    for (const auto& b : fx.view().stage<vorl::Room>().diffuser)
        EXPECT_TRUE (holdsSignal (b));
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_NE (fx.view().stage<vorl::Filter>().filterState1[ch], 0.0);
        EXPECT_NE (fx.view().stage<vorl::Phaser>().phaserState[ch][3], 0.0f);
    }
    // The write position moves one step a frame from 0 and wraps at the line's length: at 48 kHz
    // that is 52804, so 60000 frames leave it at 7196.
    EXPECT_EQ (fx.view().stage<vorl::PingPongDelay>().delayWrite,
               frames % fx.view().stage<vorl::PingPongDelay>().delayLine[0].size());
    // The same rule on a shorter ring: 2404 samples go round 24 times in 57696 frames, which
    // leaves 2304.
    EXPECT_EQ (fx.view().stage<vorl::Chorus>().chorusWrite,
               frames % fx.view().stage<vorl::Chorus>().chorusLine[0].size());
    // The phase is counted in cycles, at 0.35 a second: 60000 frames are 1.25 s, so it stands at
    // 0.4375. The tolerance takes up the rounding of 60000 additions.
    EXPECT_NEAR (fx.view().lfoPhase, std::fmod ((double) frames * 0.35 / 48000.0, 1.0), 1e-9);

    // Frame 20000 was written once: the left input plus 0.38 of what the right
    // line took at frame 8000, when its own echo was still silent.
    EXPECT_FLOAT_EQ (fx.view().stage<vorl::PingPongDelay>().delayLine[0][20000],
                     std::tanh (left[20000] + 0.38f * std::tanh (right[8000])));
}

//==============================================================================
struct BufferLengths
{
    double sampleRate;
    // Samples in each delay line: 1.1 s of frames, cut to a whole number, plus 4. At 44.1 kHz that
    // is 48510 + 4 = 48514.
    std::size_t delay;
    // Both expected lengths fit 50 ms plus 4 samples: 2205 + 4 and 2400 + 4.
    std::size_t chorus;
    // One length per room line, shortest first. The time is what stays put between rates: 1372
    // samples at 44.1 kHz and 1493 at 48 kHz are both about 31.1 ms.
    std::array<std::size_t, 8> room;
    std::array<std::size_t, 4> diffusers;
};

TEST (ChainPrepare, BufferLengthsFollowTheSampleRate)
{
    // The lengths are written out rather than computed, so a change to a line's time or to its
    // rounding fails here even if it is applied at both rates.
    const BufferLengths cases[] = {
        {44100.0, 48514, 2209, {1372, 1645, 1848, 1928, 2113, 2351, 2616, 2986}, {208, 322, 499, 790}},
        {48000.0, 52804, 2404, {1493, 1791, 2012, 2098, 2300, 2559, 2847, 3250}, {226, 351, 543, 860}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        Effects fx;
        fx.prepare (c.sampleRate);

        EXPECT_EQ (fx.view().sampleRate, c.sampleRate);
        for (const auto& line : fx.view().stage<vorl::PingPongDelay>().delayLine)
            EXPECT_EQ (line.size(), c.delay);
        for (const auto& line : fx.view().stage<vorl::Chorus>().chorusLine)
            EXPECT_EQ (line.size(), c.chorus);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ (fx.view().stage<vorl::Room>().roomLines[i].size(), c.room[i]) << "room line " << i;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ (fx.view().stage<vorl::Room>().diffuser[i].size(), c.diffusers[i])
                << "diffuser " << i + 1;
    }
}

TEST (ChainPrepare, RateOutsideTheEngineRangeIsClamped)
{
    // The engine clamps its rate before it gets here; the chain does the same
    // so that a stray rate cannot give it zero-length lines or a NaN phase.
    const std::pair<double, double> cases[] = {{0.0, 8000.0},
                                               {-44100.0, 8000.0},
                                               {1.0e6, 384000.0},
                                               {std::numeric_limits<double>::quiet_NaN(), 48000.0}};

    for (const auto& [given, used] : cases)
    {
        // For the NaN case this is the only label that tells which input failed, since the rate in
        // use reads as a plain 48000.
        SCOPED_TRACE (given);
        Effects fx;
        prepareAndConfigure (fx, given, neutralSettings());
        // A NaN has no nearest end of the range, so it is expected to become 48000, while finite
        // rates go to the end they passed.
        EXPECT_EQ (fx.view().sampleRate, used);
        // The line must be sized from the clamped rate, not the given one: 0 Hz gives 8800 + 4 =
        // 8804 samples instead of 4.
        EXPECT_EQ (fx.view().stage<vorl::PingPongDelay>().delayLine[0].size(),
                   (std::size_t) (used * 1.1) + 4);

        std::array<float, 2> frame{0.5f, 0.5f};
        fx.process (frame);
        EXPECT_EQ (frame[0], 0.5f);
        // A NaN phase fails this as well, because a comparison with NaN is false; the check covers
        // both a stuck and a broken phase.
        EXPECT_GT (fx.view().lfoPhase, 0.0);
    }
}

TEST (ChainPrepare, ShorterRateReusesStorageAndClearsIt)
{
    Effects fx;
    prepareAndConfigure (fx, 48000.0, neutralSettings());
    // 60000 frames are more than the 52804 of the longest line, so each ring has been written all
    // the way round and leftovers would be seen after the second prepare.
    feedNoise (fx, 60000);

    // Taken before the second prepare. The pointers are only compared later, never read through,
    // so they do no harm even if a buffer did move.
    std::vector<const float*> data;
    std::vector<std::size_t> capacity;
    forEachBuffer (fx,
                   [&] (const std::vector<float>& b)
                   {
                       data.push_back (b.data());
                       capacity.push_back (b.capacity());
                   });

    long allocations = 0;
    {
        // The inner block ends the counting before the vectors and expectations further down
        // allocate memory of their own. The count is read while the scope is still alive.
        vorl::test::AllocationScope scope;
        fx.prepare (44100.0);
        allocations = scope.allocations();
    }
    EXPECT_EQ (allocations, 0);

    std::size_t i = 0;
    forEachBuffer (fx,
                   [&] (const std::vector<float>& b)
                   {
                       EXPECT_EQ (b.data(), data[i]) << "buffer " << i;
                       EXPECT_EQ (b.capacity(), capacity[i]) << "buffer " << i;
                       // Shows that the line really got shorter within its old storage; equal
                       // pointers alone would also hold if prepare had left the sizes untouched.
                       EXPECT_LT (b.size(), capacity[i]) << "buffer " << i;
                       EXPECT_TRUE (allZero (b)) << "buffer " << i;
                       ++i;
                   });
    EXPECT_EQ (fx.view().stage<vorl::PingPongDelay>().delayLine[0].size(), 48514u);
    EXPECT_EQ (fx.view().stage<vorl::Room>().roomLines[7].size(), 2986u);
}

TEST (ChainPrepare, ProcessBeforePrepareLeavesTheFrameAlone)
{
    Effects fx;
    std::array<float, 2> frame{0.25f, -0.75f};
    // No prepare has run, so process cannot count on sized lines or a set rate here and has to
    // hand the frame back as it came. The unequal values with opposite signs would reveal a
    // cleared or swapped frame.
    fx.process (frame);
    EXPECT_EQ (frame[0], 0.25f);
    EXPECT_EQ (frame[1], -0.75f);
}

//==============================================================================
TEST (ChainReset, KeepsTargetsAndRestartsFromNeutral)
{
    Effects fx;
    EffectSettings s;
    // The values are kept away from the neutral ones, such as a roomTone of 0.1 against 0.5, so
    // that a field reset forgets cannot pass by chance.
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
    // About 19 time constants of 480 frames, so the smoothed values have practically reached their
    // targets and are far from neutral when reset is called.
    feedNoise (fx, 9000);

    // A copy, not a reference: it has to keep the values from before the reset for the comparison
    // below.
    const auto targetBefore = fx.view().target;
    const auto delayBefore = fx.view().stage<vorl::PingPongDelay>().delaySamples;
    const auto smoothingBefore = fx.view().smoothing;
    const auto* storage = fx.view().stage<vorl::PingPongDelay>().delayLine[0].data();

    long allocations = 0;
    {
        vorl::test::AllocationScope scope;
        fx.reset();
        allocations = scope.allocations();
    }
    EXPECT_EQ (allocations, 0);
    // The same address after the reset: the line is cleared in place, not replaced.
    EXPECT_EQ (fx.view().stage<vorl::PingPongDelay>().delayLine[0].data(), storage);

    EXPECT_EQ (fx.view().target.cutoff, targetBefore.cutoff);
    EXPECT_EQ (fx.view().target.drive, targetBefore.drive);
    EXPECT_EQ (fx.view().target.room, targetBefore.room);
    EXPECT_EQ (fx.view().target.roomTone, targetBefore.roomTone);
    EXPECT_EQ (fx.view().stage<vorl::PingPongDelay>().delaySamples, delayBefore);
    EXPECT_EQ (fx.view().smoothing, smoothingBefore);
    EXPECT_EQ (fx.view().sampleRate, 48000.0);

    // From here on, the smoothed side: unlike the targets above, these values must be back at
    // neutral.
    EXPECT_EQ (fx.view().current.cutoff, 20000.0f);
    EXPECT_EQ (fx.view().current.drive, 0.0f);
    EXPECT_EQ (fx.view().current.chorus, 0.0f);
    EXPECT_EQ (fx.view().current.phaser, 0.0f);
    EXPECT_EQ (fx.view().current.delay, 0.0f);
    EXPECT_EQ (fx.view().current.room, 0.0f);
    EXPECT_EQ (fx.view().current.resonance, 0.0f);
    EXPECT_EQ (fx.view().current.roomTone, 0.5f);
    EXPECT_EQ (fx.view().modeGain, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    // The mode target and the line gain targets go back too, although the other targets are kept.
    // configure has to set them again after a reset, which the second half of this test and
    // TheSameSettingsAfterAResetOrPrepareSetWhatAFreshChainSets rely on.
    EXPECT_EQ (fx.view().modeTarget, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    for (std::size_t j = 0; j < 8; ++j)
    {
        EXPECT_EQ (fx.view().lineGain[j], 0.7f);
        EXPECT_EQ (fx.view().lineGainTarget[j], 0.7f);
        EXPECT_EQ (fx.view().stage<vorl::Room>().lineIndex[j], 0u);
        EXPECT_EQ (fx.view().stage<vorl::Room>().lineDamp[j], 0.0f);
    }
    EXPECT_EQ (fx.view().stage<vorl::PingPongDelay>().delayWrite, 0u);
    EXPECT_EQ (fx.view().stage<vorl::Chorus>().chorusWrite, 0u);
    EXPECT_EQ (fx.view().lfoPhase, 0.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (fx.view().stage<vorl::Filter>().filterState1[(std::size_t) ch], 0.0);
        EXPECT_EQ (fx.view().stage<vorl::Filter>().filterState2[(std::size_t) ch], 0.0);
        for (auto z : fx.view().stage<vorl::Phaser>().phaserState[(std::size_t) ch])
            EXPECT_EQ (z, 0.0f);
    }
    forEachBuffer (fx, [] (const std::vector<float>& b) { EXPECT_TRUE (allZero (b)); });

    // The phase advances before its first use.
    std::array<float, 2> frame{0.0f, 0.0f};
    fx.process (frame);
    // Exactly one step, so the reset started from 0 and no earlier phase was carried over.
    EXPECT_DOUBLE_EQ (fx.view().lfoPhase, 0.35 / 48000.0);
    // ...and the smoothed values glide from neutral toward the kept targets.
    EXPECT_LT (fx.view().current.cutoff, 20000.0f);
    // One step covers about 0.0021 of the 19200 Hz down to 800 Hz, some 40 Hz, which lands near
    // 19960. The bound leaves room for that but not for a jump.
    EXPECT_GT (fx.view().current.cutoff, 19900.0f);
    // The filter stays low-pass until the next configure selects the mode.
    EXPECT_EQ (fx.view().modeGain, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    fx.configure (s, 97.0);
    fx.process (frame);
    EXPECT_GT (fx.view().modeGain[2], 0.0f);
    // A gain that starts at 0 and heads for 1 is near 0.0021 after one frame; the upper bound
    // rules out a switch without a glide.
    EXPECT_LT (fx.view().modeGain[2], 0.01f);
}

//==============================================================================
TEST (ChainConfigure, SmoothingHasATenMillisecondTimeConstant)
{
    // The factor is 1 - exp(-1 / frames in 10 ms). At 48 kHz that is 1 - exp(-1/480) = 0.0020812;
    // the plain quotient 1/480 = 0.0020833 lies outside the tolerance below.
    const std::pair<double, float> cases[] = {{48000.0, 0.0020812f}, {44100.0, 0.0022650f}};

    for (const auto& [sampleRate, expected] : cases)
    {
        SCOPED_TRACE (sampleRate);
        Effects fx;
        prepareAndConfigure (fx, sampleRate, neutralSettings());
        EXPECT_NEAR (fx.view().smoothing, expected, 5e-8);

        // After 10 ms of frames a step has covered 1 - 1/e of its way.
        const auto remaining = std::pow (1.0 - (double) fx.view().smoothing, 0.01 * sampleRate);
        // Each frame leaves the share 1 - smoothing of the distance, so 480 frames at 48 kHz leave
        // that share to the power of 480, about 0.368.
        EXPECT_NEAR (remaining, std::exp (-1.0), 1e-3);
    }
}

TEST (ChainConfigure, ASettledChainFollowsAChangeFromTheNextFrame)
{
    // A settled chain hands its stages the controls it filled before; a new
    // target must reach them at once, whatever the field.
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change) (EffectSettings&);
    };
    const Case cases[] = {
        {"cutoff", [] (EffectSettings& s) { s.cutoff = 900.0f; }},
        {"drive", [] (EffectSettings& s) { s.drive = 0.8f; }},
        {"phaser", [] (EffectSettings& s) { s.phaser = 0.9f; }},
        {"room time", [] (EffectSettings& s) { s.roomTime = 5.0f; }},
        {"filter mode", [] (EffectSettings& s) { s.filterMode = 2; }},
    };

    EffectSettings before;
    before.cutoff = 2000.0f;
    // The amounts are above 0 so that each change can be heard: with the room at 0, a new room
    // time would alter gains that never reach the output.
    before.drive = before.phaser = before.room = 0.3f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto after = before;
        c.change (after);

        // Twins with the same history; only one gets the new settings, so any difference between
        // them comes from the change.
        Effects changed, kept;
        for (auto* fx : {&changed, &kept})
        {
            prepareAndConfigure (*fx, 48000.0, before);
            settle (*fx);
            feedNoise (*fx, 200); // one frame at a time: the controls are held from the first
        }

        changed.configure (after, 120.0);
        std::array<float, 2> a{0.5f, -0.25f}, b = a;
        changed.process (a);
        kept.process (b);
        // the room's gains are heard once what its lines held comes round again
        bool heard = a != b;
        // The longest room line holds 3250 frames at 48 kHz, so 4000 frames let what it holds come
        // round at least once. The loop stops at the first difference.
        for (int n = 0; n < 4000 && !heard; ++n)
        {
            // Both chains get the same frame, with the left side stepping from -0.75 to 0.75 over
            // seven frames so that the lines are not fed a constant.
            a = b = {0.25f * (float) (n % 7) - 0.75f, 0.1f};
            changed.process (a);
            kept.process (b);
            heard = a != b;
        }
        // The sum holds one value for each case of the table: lineGain[0] answers for the room
        // time and modeGain[2] for the filter mode. A new case needs its value added on both
        // sides.
        EXPECT_NE (changed.view().current.cutoff + changed.view().current.drive +
                       changed.view().current.phaser + changed.view().current.lineGain[0] +
                       changed.view().current.modeGain[2],
                   kept.view().current.cutoff + kept.view().current.drive + kept.view().current.phaser +
                       kept.view().current.lineGain[0] + kept.view().current.modeGain[2]);
        EXPECT_TRUE (heard);
    }
}

TEST (ChainConfigure, TheSameSettingsAfterAResetOrPrepareSetWhatAFreshChainSets)
{
    // configure passes over settings it already took; a reset or prepare in
    // between drops what they set, so the same settings must set it again.
    EffectSettings s;
    // Filter mode and room time differ from the neutral ones, so targets left at their reset
    // values would not match the fresh chain's.
    s.filterMode = 1;
    s.roomTime = 4.5f;
    s.delay = 0.5f;

    struct Case
    {
        const char* name;
        // The rate the chain ends up with, used for the fresh one as well; a reset keeps the rate,
        // so there it is the first 48000.
        double rateAfter;
        bool prepareAgain;
    };
    const Case cases[] = {{"reset", 48000.0, false}, {"prepare at another rate", 96000.0, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Effects fx, fresh;
        prepareAndConfigure (fx, 48000.0, s, 97.0);
        if (c.prepareAgain)
            fx.prepare (c.rateAfter);
        else
            fx.reset();
        // The very settings and tempo given before. Comparing them with the last ones taken is not
        // enough to skip the work, since what they had set is gone by now.
        fx.configure (s, 97.0);
        prepareAndConfigure (fresh, c.rateAfter, s, 97.0);

        EXPECT_EQ (fx.view().modeTarget, fresh.view().modeTarget);
        EXPECT_EQ (fx.view().lineGainTarget, fresh.view().lineGainTarget);
        // The factor depends on the rate: a value left from 48 kHz would be about twice what 96
        // kHz needs.
        EXPECT_EQ (fx.view().smoothing, fresh.view().smoothing);
        EXPECT_EQ (fx.view().stage<vorl::PingPongDelay>().delaySamples,
                   fresh.view().stage<vorl::PingPongDelay>().delaySamples);
    }
}

TEST (ChainConfigure, ClampsAndReplacesEveryField)
{
    struct Case
    {
        const char* name;
        EffectSettings settings;
        // What the target must hold afterwards; the smoothed values are checked apart from it.
        Effects::Controls expected;
    };

    // Starts from the default settings and changes only what the case names, so the remaining
    // fields show whether a clamp spills over.
    auto with = [] (auto change)
    {
        EffectSettings s;
        change (s);
        return s;
    };
    // The counterpart for the expected side. An empty change means the default Controls, that is,
    // the odd input must leave the neutral value.
    auto controls = [] (auto change)
    {
        Effects::Controls c;
        change (c);
        return c;
    };

    // Finite values go to the nearer end and NaN to the default, but infinities depend on the
    // field. An amount of +infinity becomes 1, while an infinite resonance or roomTone falls back
    // to its default, and a cutoff of -infinity gives the default instead of the 20 Hz that 5 Hz
    // gets.
    const Case cases[] = {
        {"cutoff below range", with ([] (auto& s) { s.cutoff = 5.0f; }),
         controls ([] (auto& c) { c.cutoff = 20.0f; })},
        {"cutoff above range", with ([] (auto& s) { s.cutoff = 25000.0f; }), controls ([] (auto&) {})},
        {"cutoff infinite", with ([] (auto& s) { s.cutoff = infinity; }), controls ([] (auto&) {})},
        {"cutoff -infinite", with ([] (auto& s) { s.cutoff = -infinity; }), controls ([] (auto&) {})},
        {"cutoff NaN", with ([] (auto& s) { s.cutoff = quietNaN; }), controls ([] (auto&) {})},
        {"cutoff in range", with ([] (auto& s) { s.cutoff = 440.0f; }),
         controls ([] (auto& c) { c.cutoff = 440.0f; })},
        {"amounts above 1", with ([] (auto& s) { s.drive = s.chorus = s.phaser = s.delay = s.room = 3.0f; }),
         controls ([] (auto& c) { c.drive = c.chorus = c.phaser = c.delay = c.room = 1.0f; })},
        {"amounts below 0", with ([] (auto& s) { s.drive = s.chorus = s.phaser = s.delay = s.room = -0.5f; }),
         controls ([] (auto&) {})},
        {"amounts NaN", with ([] (auto& s) { s.drive = s.chorus = s.phaser = s.delay = s.room = quietNaN; }),
         controls ([] (auto&) {})},
        {"amounts infinite",
         with ([] (auto& s) { s.drive = s.chorus = s.phaser = s.delay = s.room = infinity; }),
         controls ([] (auto& c) { c.drive = c.chorus = c.phaser = c.delay = c.room = 1.0f; })},
        {"resonance above", with ([] (auto& s) { s.resonance = 1.5f; }),
         controls ([] (auto& c) { c.resonance = 1.0f; })},
        {"resonance NaN", with ([] (auto& s) { s.resonance = quietNaN; }), controls ([] (auto&) {})},
        {"roomTone below", with ([] (auto& s) { s.roomTone = -2.0f; }),
         controls ([] (auto& c) { c.roomTone = 0.0f; })},
        {"roomTone NaN", with ([] (auto& s) { s.roomTone = quietNaN; }), controls ([] (auto&) {})},
        {"roomTone infinite", with ([] (auto& s) { s.roomTone = infinity; }), controls ([] (auto&) {})},
        {"resonance infinite", with ([] (auto& s) { s.resonance = infinity; }), controls ([] (auto&) {})},
        {"amounts -infinite",
         with ([] (auto& s) { s.drive = s.chorus = s.phaser = s.delay = s.room = -infinity; }),
         controls ([] (auto&) {})},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Effects fx;
        prepareAndConfigure (fx, 48000.0, c.settings);
        // The eight fields are compared in each case, not just the changed one, so a value written
        // to the wrong field is caught.
        EXPECT_EQ (fx.view().target.cutoff, c.expected.cutoff);
        EXPECT_EQ (fx.view().target.drive, c.expected.drive);
        EXPECT_EQ (fx.view().target.chorus, c.expected.chorus);
        EXPECT_EQ (fx.view().target.phaser, c.expected.phaser);
        EXPECT_EQ (fx.view().target.delay, c.expected.delay);
        EXPECT_EQ (fx.view().target.room, c.expected.room);
        EXPECT_EQ (fx.view().target.resonance, c.expected.resonance);
        EXPECT_EQ (fx.view().target.roomTone, c.expected.roomTone);
        // configure never touches the smoothed values
        EXPECT_EQ (fx.view().current.cutoff, 20000.0f);
    }
}

} // namespace
