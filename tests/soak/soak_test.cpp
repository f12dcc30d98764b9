// Long runs of the whole processor with random audio, random automation and
// random capture and release gestures, at the sample rates and channel
// layouts hosts use. VORL_SOAK_SECONDS sets the simulated time per
// configuration (scripts/soak.sh runs a full hour); VORL_SOAK_SEED varies
// the random stream.

#include "effects/Phaser.h"
#include "effects/PingPongDelay.h"
#include "plugin/VorlProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <random>

namespace
{

// Bound on |output| for input within +-1, as a product of worst-case
// amplitude gains, stage by stage. For a linear stage the worst-case gain
// for arbitrary bounded input is the L1 norm of its impulse response (sum
// of |h|), which can exceed the peak of its magnitude response; the L1
// norms below were computed from the stages' difference equations at their
// most resonant settings (Q = 8, fc anywhere up to 0.45 fs; room at
// roomTime 6 s and roomTone 1) at 44.1 and 96 kHz; the phaser's is computed
// from its constants.
//
// - loop voice: history samples (|x| <= 1) times edge fade and envelope
//   (both <= 1), crossfades are convex, and crushing rounds to a step of
//   1/q >= 1/16, adding at most half a step: 1 + 1/32;
// - filter: the modes are mixed with convex weights, the low-pass opening
//   is a convex blend; L1 of the state-variable filter at Q = 8: low-pass
//   11.18, high-pass 11.27, band-pass (times k) 1.33;
// - drive: (1 - d) y + d tanh(t y) / tanh(t) never exceeds
//   max(|y|, 1 / tanh(1)) for t >= 1;
// - chorus: a convex blend of the sample and an interpolated past sample;
// - phaser: (1 - w) y + w allpass^4(y) with w up to its wet share, L1
//   computed below from the phaser's sweep at the run's rate;
// - ping-pong delay: adds its wet share times a line output, and the lines
//   hold tanh values;
// - room: adds 0.35 o times four damped line outputs; its network is
//   orthonormal with line gains below 1 and a damping low-pass that never
//   amplifies, so it is stable, and the L1 from both inputs to one output
//   tap is at most 25.05 + 21.40 (diffusers included); plus the direct path 1;
// - DC blocker y = x - x1 + c y1: L1 = 1 + (1 - c) / (1 - c) = 2;
// - mix: a convex blend of dry input and wet signal, times an output gain
//   of at most 2; with tails the chain's weight is the mix alone while the
//   dry input's is 1 - mix * gate, so the two can add: 1 + the chain's peak.
// The modulated filter and phaser coefficients move slowly (10 ms
// smoothing, 0.35 Hz sweep), so the fixed-coefficient norms carry over.
constexpr double loopPeak = 1.0 + 1.0 / 32.0;
constexpr double filterL1 = 11.27;
constexpr double driveCeiling = 1.3130352855; // 1 / tanh (1)
constexpr double delayAdd = vorl::PingPongDelay::wetShare;
constexpr double roomL1 = 1.0 + 25.05 + 21.40;
constexpr double dcBlockerL1 = 2.0;
constexpr double maxOutputGain = 2.0;

// L1 norm of the phaser's impulse response at its full wet share, with the
// break frequency held at each of a grid of points across its sweep; the
// largest. The response of the allpasses has decayed far below 1e-12 within
// 2^17 frames at every rate the processor runs at.
double phaserL1 (double sampleRate)
{
    using vorl::Phaser;
    const double q = Phaser::wetShare;
    double worst = 0.0;

    for (int point = 0; point <= 64; ++point)
    {
        const auto hz =
            Phaser::lowestSweepHz + (Phaser::highestSweepHz - Phaser::lowestSweepHz) * point / 64.0;
        const auto t = std::tan (M_PI * hz / sampleRate);
        const auto a = (t - 1.0) / (t + 1.0);
        std::array<double, Phaser::numStages> state{};
        double sum = 0.0;

        for (int n = 0; n < (1 << 17); ++n)
        {
            auto x = n == 0 ? 1.0 : 0.0;
            for (auto& z : state)
            {
                const auto out = a * x + z;
                z = x - a * out;
                x = out;
            }
            sum += std::abs ((n == 0 ? 1.0 - q : 0.0) + q * x);
        }

        worst = std::max (worst, sum);
    }

    return worst;
}

double outputBoundAt (double sampleRate)
{
    const double filtered = std::max (loopPeak * filterL1, driveCeiling);
    const double chainPeak = ((filtered * phaserL1 (sampleRate)) + delayAdd) * roomL1 * dcBlockerL1;
    return maxOutputGain * (1.0 + chainPeak);
}

struct SoakConfig
{
    double sampleRate;
    int numChannels;
};

std::ostream& operator<< (std::ostream& os, const SoakConfig& c)
{
    return os << c.sampleRate << " Hz, " << (c.numChannels == 1 ? "mono" : "stereo");
}

double soakSeconds()
{
    if (const char* text = std::getenv ("VORL_SOAK_SECONDS"))
        return std::max (1.0, std::atof (text));
    return 60.0;
}

unsigned soakSeed (const SoakConfig& c)
{
    unsigned seed = (unsigned) c.sampleRate * 2u + (unsigned) c.numChannels;
    if (const char* text = std::getenv ("VORL_SOAK_SEED"))
        seed ^= (unsigned) std::strtoul (text, nullptr, 10) * 2654435761u;
    return seed;
}

// Test audio within +-1: segments of silence, noise, sines, drum-like
// bursts with sharp onsets, squares and DC, with the right channel equal,
// independent or inverted, and now and then a NaN or infinite sample as a
// broken upstream plug-in might send.
class SignalGenerator
{
  public:
    SignalGenerator (std::mt19937& r, double sr) : rng (r), sampleRate (sr) { newSegment(); }

    void fill (juce::AudioBuffer<float>& buffer)
    {
        const int n = buffer.getNumSamples();
        for (int i = 0; i < n; ++i)
        {
            if (--segmentLeft <= 0)
                newSegment();
            const float l = next();
            const float r = stereoMode == 0 ? l : stereoMode == 1 ? next() : -l;
            buffer.setSample (0, i, l);
            if (buffer.getNumChannels() > 1)
                buffer.setSample (1, i, r);
        }
        if (n > 0 && uniform (0.0, 1.0) < 0.002)
        {
            const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
            buffer.setSample ((int) (rng() % (unsigned) buffer.getNumChannels()),
                              (int) (rng() % (unsigned) n), bad[rng() % 3u]);
        }
    }

  private:
    double uniform (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (rng); }
    double logUniform (double lo, double hi) { return std::exp (uniform (std::log (lo), std::log (hi))); }

    void newSegment()
    {
        kind = (int) (rng() % 7u);
        stereoMode = (int) (rng() % 3u);
        segmentLeft = (long) (logUniform (0.01, 4.0) * sampleRate);
        amplitude = rng() % 4u == 0 ? 1.0 : uniform (0.0, 1.0);
        phaseStep = 2.0 * juce::MathConstants<double>::pi *
                    logUniform (20.0, std::min (20000.0, 0.45 * sampleRate)) / sampleRate;
        burstPeriod = (long) (logUniform (0.05, 1.0) * sampleRate);
        burstDecay = std::exp (-1.0 / (logUniform (0.002, 0.2) * sampleRate));
        burstCounter = 0;
    }

    float next()
    {
        double x = 0.0;
        switch (kind)
        {
        case 0:
            break;
        case 1:
            x = amplitude * uniform (-1.0, 1.0);
            break;
        case 2:
            x = amplitude * std::sin (phase);
            phase += phaseStep;
            break;
        case 3:
            if (burstCounter-- <= 0)
            {
                burstCounter = burstPeriod;
                burstLevel = amplitude;
            }
            x = burstLevel * uniform (-1.0, 1.0);
            burstLevel *= burstDecay;
            break;
        case 4:
            x = std::sin (phase) >= 0.0 ? amplitude : -amplitude;
            phase += phaseStep;
            break;
        case 5:
            x = amplitude;
            break;
        default:
            x = uniform (-1.0, 1.0);
            break;
        }
        phase = std::fmod (phase, 2.0 * juce::MathConstants<double>::pi);
        return (float) x;
    }

    std::mt19937& rng;
    double sampleRate;
    int kind = 0, stereoMode = 0;
    long segmentLeft = 0, burstPeriod = 1, burstCounter = 0;
    double amplitude = 0.0, phase = 0.0, phaseStep = 0.0, burstDecay = 0.0, burstLevel = 0.0;
};

struct SoakStats
{
    long captures = 0, reopenedReleases = 0, completedLoops = 0, stateLoads = 0;
    double peak = 0.0;
};

class Soak : public ::testing::TestWithParam<SoakConfig>
{
  protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

TEST_P (Soak, OutputStaysBoundedAndEveryReleasedLoopCanBeCapturedAgain)
{
    const auto config = GetParam();
    const double sr = config.sampleRate;
    const double outputBound = outputBoundAt (sr);
    const auto totalFrames = (long long) (soakSeconds() * sr);
    constexpr int maxBlock = 2048;
    // The release gate needs 5 ms of frames; the loop ends in the frame where
    // it reaches 0. Two frames of slack cover the float steps' rounding.
    const long releaseFrames = (long) std::ceil (0.005 * sr) + 2;

    std::mt19937 rng (soakSeed (config));
    auto uniform = [&rng] (double lo, double hi)
    { return std::uniform_real_distribution<double> (lo, hi) (rng); };
    auto logUniform = [&] (double lo, double hi)
    { return std::exp (uniform (std::log (lo), std::log (hi))); };

    VorlProcessor processor;
    const auto set =
        config.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.setRateAndBufferSizeDetails (sr, maxBlock);
    processor.prepareToPlay (sr, maxBlock);

    auto& params = processor.getParameters();
    auto* captureParam = processor.parameters.getParameter ("capture");
    ASSERT_NE (captureParam, nullptr);
    const auto* tailsValue = processor.parameters.getRawParameterValue ("tails");
    ASSERT_NE (tailsValue, nullptr);
    // Frames since the tails switch went off: its 5 ms fade must be over
    // before the chain is cut and the gate alone decides the output.
    long framesWithoutTails = 0;
    auto* quantizeParam = processor.parameters.getParameter ("quantize");
    ASSERT_NE (quantizeParam, nullptr);

    SignalGenerator signal (rng, sr);
    juce::AudioBuffer<float> buffer (config.numChannels, maxBlock);
    juce::AudioBuffer<float> input (config.numChannels, maxBlock);
    juce::MidiBuffer midi;
    SoakStats stats;

    bool captureOn = false;
    long long nextToggle = (long long) (logUniform (0.05, 2.0) * sr);
    long long nextStateLoad = (long long) (uniform (10.0, 120.0) * sr);
    long framesSinceRelease = 0;
    int failures = 0;

    const auto started = std::chrono::steady_clock::now();
    for (long long frame = 0; frame < totalFrames && failures < 10;)
    {
        // Gestures happen at block boundaries, so every state of the capture
        // switch lasts at least one block, as it does for a host.
        bool risingEdge = false;
        bool fallingEdge = false;
        if (frame >= nextToggle)
        {
            captureOn = !captureOn;
            captureParam->setValueNotifyingHost (captureOn ? 1.0f : 0.0f);
            risingEdge = captureOn;
            fallingEdge = !captureOn;
            if (!captureOn)
                framesSinceRelease = 0;
            // Mostly musical lengths; now and then a release shorter than
            // the 5 ms gate, which must reopen the running loop.
            nextToggle =
                frame +
                (long long) (captureOn
                                 ? logUniform (0.02, 10.0) * sr
                                 : (rng() % 8u == 0 ? uniform (0.0, 0.004) : logUniform (0.01, 3.0)) * sr);
        }
        else if (!captureOn && frame >= nextStateLoad)
        {
            // A host reloading the project mid-session: save, then load.
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            nextStateLoad = frame + (long long) (uniform (10.0, 120.0) * sr);
            ++stats.stateLoads;
        }

        // Random automation of everything but the capture switch.
        if (rng() % 8u == 0)
            for (unsigned k = 1 + rng() % 3u; k > 0; --k)
            {
                auto* param = params[1 + (int) (rng() % (unsigned) (params.size() - 1))];
                param->setValueNotifyingHost (rng() % 5u == 0 ? (float) (rng() % 2u)
                                                              : (float) uniform (0.0, 1.0));
            }

        const int blockSize = rng() % 50u == 0 ? (int) (rng() % 17u)
                                               : std::min (maxBlock, (int) logUniform (16.0, maxBlock + 1.0));
        buffer.setSize (config.numChannels, blockSize, false, false, true);
        input.setSize (config.numChannels, blockSize, false, false, true);
        signal.fill (buffer);
        input.makeCopyOf (buffer, true);

        const bool tailsOff = tailsValue->load() < 0.5f;
        const bool tailsSilent = tailsOff && framesWithoutTails >= releaseFrames;
        framesWithoutTails = tailsOff ? framesWithoutTails + blockSize : 0;
        const bool loopingBefore = processor.engineForDisplay().isLooping;
        const bool releaseMayWait =
            processor.releaseArmed.load() || (fallingEdge && quantizeParam->getValue() > 0.0f);
        const int startBefore = processor.engineForDisplay().startLength;
        const int loopStartBefore = processor.engineForDisplay().view().loopStart;
        // A live pass can turn into a loop inside the block, and a release
        // waiting for a grid line can end that loop inside the same block.
        const bool livePassBefore =
            processor.engineForDisplay().view().stage == vorl::Engine::Stage::livePass;
        const bool quantized = quantizeParam->getValue() > 0.0f;
        processor.processBlock (buffer, midi);
        const auto& engine = processor.engineForDisplay();

        for (int ch = 0; ch < config.numChannels; ++ch)
        {
            const float* out = buffer.getReadPointer (ch);
            const float* in = input.getReadPointer (ch);
            for (int i = 0; i < blockSize; ++i)
            {
                const double y = out[i];
                if (!std::isfinite (y) || std::fabs (y) > outputBound)
                {
                    ADD_FAILURE() << "output " << y << " at frame " << frame + i << " channel " << ch;
                    ++failures;
                    break;
                }
                stats.peak = std::max (stats.peak, std::fabs (y));
                // With the gate shut for the whole block and no tails the
                // output is the dry input times a gain of at most 2, exactly.
                const double x = std::isfinite (in[i]) ? in[i] : 0.0;
                if (tailsSilent && !loopingBefore && !livePassBefore && !engine.isLooping &&
                    std::fabs (y) > 2.0 * std::fabs (x) + 1e-6)
                {
                    ADD_FAILURE() << "dry output " << y << " for input " << x << " at frame " << frame + i;
                    ++failures;
                    break;
                }
            }
        }

        // With a quantize grid a change may wait for the next line, armed; a
        // release that may have acted on a line inside this block is timed
        // from its end.
        const bool captureArmed = processor.captureArmed.load();
        const bool releaseWaited = releaseMayWait || processor.releaseArmed.load();
        // A "Next" capture plays its stretch through live before it loops.
        const bool livePass = engine.view().stage == vorl::Engine::Stage::livePass;
        if (risingEdge && !captureArmed)
        {
            if (!engine.isLooping && !livePass)
            {
                ADD_FAILURE() << "capture at frame " << frame << " did not start a loop";
                ++failures;
            }
            if (loopingBefore && !quantized)
            {
                // Pressed again while the release faded: the same loop goes on.
                // (With a grid the press may wait for a line the fade ends before,
                // or count for the line the release acted on: a new capture.)
                ++stats.reopenedReleases;
                EXPECT_EQ (engine.startLength, startBefore);
                EXPECT_EQ (engine.view().loopStart, loopStartBefore);
            }
        }
        // A capture that started a loop in this block: at once, or after
        // waiting for its grid line or playing its stretch through live.
        if (!loopingBefore && engine.isLooping)
            ++stats.captures;
        // (A new "Next" capture that took over once the old loop's fade ended plays live first.)
        if (captureOn && loopingBefore && !engine.isLooping && !captureArmed && !livePass)
        {
            ADD_FAILURE() << "loop stopped while held, at frame " << frame;
            ++failures;
        }
        if (!captureOn)
        {
            if (loopingBefore && !engine.isLooping)
                ++stats.completedLoops;
            framesSinceRelease = releaseWaited ? 0 : framesSinceRelease + blockSize;
            if (engine.isLooping && framesSinceRelease >= releaseFrames)
            {
                ADD_FAILURE() << "loop still playing " << framesSinceRelease
                              << " frames after release, at frame " << frame;
                ++failures;
            }
        }
        if (engine.isLooping)
        {
            const bool ordered = 16 <= engine.endLength && engine.endLength <= engine.loopLength &&
                                 engine.loopLength <= engine.startLength &&
                                 engine.startLength <= engine.view().historySize - 1;
            if (!ordered)
            {
                ADD_FAILURE() << "loop lengths " << engine.endLength << " <= " << engine.loopLength
                              << " <= " << engine.startLength << " broken at frame " << frame;
                ++failures;
            }
            EXPECT_NEAR (processor.loopLengthMs.load(), engine.loopLength * 1000.0 / sr, 1e-3);
        }
        else
        {
            EXPECT_EQ (processor.loopLengthMs.load(), 0.0f);
        }

        frame += blockSize;
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // A soak that never captured, or never came back from a release,
    // would prove nothing.
    EXPECT_GT (stats.captures, 0);
    EXPECT_GT (stats.completedLoops, 0);
    std::cout << "[soak] " << config << ": " << (double) totalFrames / sr / 3600.0 << " h simulated in "
              << seconds << " s; " << stats.captures << " captures, " << stats.completedLoops
              << " loops ended, " << stats.reopenedReleases << " releases reopened, " << stats.stateLoads
              << " state reloads; peak |output| " << stats.peak << " (bound " << outputBound << ")\n";
}

INSTANTIATE_TEST_SUITE_P (RatesAndLayouts, Soak,
                          ::testing::Values (SoakConfig{44100.0, 1}, SoakConfig{44100.0, 2},
                                             SoakConfig{48000.0, 1}, SoakConfig{48000.0, 2},
                                             SoakConfig{96000.0, 1}, SoakConfig{96000.0, 2}),
                          [] (const auto& info)
                          {
                              return std::to_string ((int) info.param.sampleRate) +
                                     (info.param.numChannels == 1 ? "_mono" : "_stereo");
                          });

} // namespace
