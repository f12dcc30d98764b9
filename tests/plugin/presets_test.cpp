// The factory presets as programs: what loading one sets and leaves alone,
// the name a saved state keeps, and how each sounds on a drum loop.
#include "PluginTestSupport.h"
#include "params/FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vorl::test;
using vorl::params::factoryPresets;
using vorl::params::presetCount;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// One bar of drums at 120 BPM, -6 dBFS peak, played round: a kick on every
// beat, a snare on two and four, hats on the eighths, and a bass note.
const std::vector<float>& drumBar()
{
    static const std::vector<float> bar = []
    {
        constexpr double twoPi = 6.283185307179586;
        const auto beat = (std::size_t) (rate / 2);
        std::vector<float> x (4 * beat);
        std::uint32_t seed = 1;
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double) (seed >> 8) / (double) (1u << 24) * 2.0 - 1.0;
            const double t = (double) (n % beat) / rate;
            const double t8 = (double) (n % (beat / 2)) / rate;
            const bool snare = (n / beat) % 2 == 1;
            const double kick =
                std::sin (twoPi * (55.0 * t + 3.0 * (1.0 - std::exp (-30.0 * t)))) * std::exp (-12.0 * t);
            const double snareHit =
                snare ? (0.6 * noise + 0.4 * std::sin (twoPi * 190.0 * t)) * std::exp (-20.0 * t) : 0.0;
            const double hat = 0.25 * noise * std::exp (-120.0 * t8);
            const double bass = 0.3 * std::sin (twoPi * 82.4 * (double) n / rate);
            x[n] = (float) (kick + snareHit + hat + bass);
        }
        float peak = 0.0f;
        for (const float v : x)
            peak = std::max (peak, std::abs (v));
        for (auto& v : x)
            v *= 0.5f / peak;
        return x;
    }();
    return bar;
}

float drumLoop (std::int64_t n)
{
    const auto& bar = drumBar();
    return bar[(std::size_t) n % bar.size()];
}

// A low sine at -6 dBFS, whose own second differences are tiny: any step shows.
float lowSine (std::int64_t n)
{
    return 0.5f * (float) std::sin (6.283185307179586 * 110.0 * (double) n / rate);
}

float valueOf (VorlProcessor& p, std::size_t index)
{
    return parameterValue (p, vorl::params::table[index].id);
}

// True for the first block that starts at or after `frame`, as a host
// applies a change between blocks.
bool startsAt (std::int64_t blockStart, std::int64_t frame)
{
    return blockStart >= frame && blockStart - frame < blockSize;
}

// Plays `input` (then silence from `silenceFrom`), one block at a time,
// pressing CAPTURE before the block at `captureAt` and calling `change`
// before the block at `changeAt`; returns the left output.
template <typename Input, typename Change>
std::vector<float> play (VorlProcessor& p, std::int64_t frames, std::int64_t silenceFrom, Input input,
                         std::int64_t captureAt, std::int64_t changeAt, Change change)
{
    std::vector<float> out;
    out.reserve ((size_t) frames);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (std::int64_t start = 0; start < frames; start += blockSize)
    {
        if (startsAt (start, captureAt))
            setParameter (p, "capture", 1.0f);
        if (startsAt (start, changeAt))
            change();
        for (int i = 0; i < blockSize; ++i)
        {
            const auto n = start + i;
            const float x = n < silenceFrom ? input (n) : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return out;
}

double rmsDb (const std::vector<float>& x, std::size_t from, std::size_t length)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + length; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) length + 1e-30);
}

float largestSecondDifference (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float largest = 0.0f;
    for (std::size_t i = from + 2; i < to; ++i)
        largest = std::max (largest, std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
    return largest;
}
} // namespace

TEST (FactoryPresets, EachProgramSetsItsValuesAndLeavesTheSessionAlone)
{
    for (int program = 0; program < (int) presetCount; ++program)
    {
        const auto& preset = factoryPresets[program];
        SCOPED_TRACE (preset.name);
        VorlProcessor p;
        EXPECT_EQ (p.getProgramName (program), juce::String (preset.name));
        // A preset played before, a manual tempo and a held capture.
        p.setCurrentProgram ((program + 1) % (int) presetCount);
        setParameter (p, "host", 0.0f);
        setParameter (p, "tempo", 97.0f);
        setParameter (p, "capture", 1.0f);

        p.setCurrentProgram (program);
        EXPECT_EQ (p.getCurrentProgram(), program);
        EXPECT_EQ (p.presetName(), juce::String (preset.name));
        EXPECT_FALSE (p.presetModified());
        for (std::size_t i = 0; i < vorl::params::count; ++i)
        {
            if (vorl::params::presetSets (i))
            {
                EXPECT_NEAR (valueOf (p, i), vorl::params::presetValue (preset, i),
                             vorl::params::table[i].range.interval * 0.5f)
                    << vorl::params::table[i].id;
            }
        }
        EXPECT_EQ (parameterValue (p, "host"), 0.0f);
        EXPECT_EQ (parameterValue (p, "tempo"), 97.0f);
        EXPECT_EQ (parameterValue (p, "capture"), 1.0f);
    }
}

TEST (FactoryPresets, ProgramsOutOfRangeChangeNothing)
{
    VorlProcessor p;
    p.setCurrentProgram (4);
    setParameter (p, "mix", 0.3f);
    for (const int index : {-1, (int) presetCount, 1000})
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 4);
        EXPECT_FLOAT_EQ (parameterValue (p, "mix"), 0.3f);
        EXPECT_EQ (p.getProgramName (index), juce::String());
    }
}

TEST (FactoryPresets, AMovedControlMarksThePresetModifiedUntilItIsBack)
{
    VorlProcessor p;
    p.setCurrentProgram ((int) vorl::params::presetIndexOf ("Long Wash"));
    const float room = parameterValue (p, "room");
    setParameter (p, "room", room + 0.1f);
    EXPECT_TRUE (p.presetModified());
    EXPECT_EQ (p.presetName(), "Long Wash") << "the name stays, marked modified";
    setParameter (p, "room", room);
    EXPECT_FALSE (p.presetModified());

    // The session's own settings are not the preset's.
    setParameter (p, "tempo", 150.0f);
    setParameter (p, "capture", 1.0f);
    EXPECT_FALSE (p.presetModified());
}

TEST (FactoryPresets, ASavedStateKeepsThePresetsName)
{
    VorlProcessor source;
    source.setCurrentProgram ((int) vorl::params::presetIndexOf ("Dub Echo"));
    setParameter (source, "mix", 0.5f);
    const auto saved = save (source);
    const auto xml = xmlOf (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("preset"), "Dub Echo");

    VorlProcessor loaded;
    load (loaded, saved);
    EXPECT_EQ (loaded.presetName(), "Dub Echo");
    EXPECT_EQ (loaded.getCurrentProgram(), (int) vorl::params::presetIndexOf ("Dub Echo"));
    EXPECT_TRUE (loaded.presetModified());
    EXPECT_FLOAT_EQ (parameterValue (loaded, "mix"), 0.5f);
}

TEST (FactoryPresets, StatesWithoutAKnownPresetLoadWithoutAName)
{
    const struct
    {
        const char* what;
        const char* xml;
    } cases[] = {
        {"saved before presets", "<VORL_STATE><PARAM id=\"mix\" value=\"0.4\"/></VORL_STATE>"},
        {"a preset this version lacks",
         "<VORL_STATE preset=\"Gone\"><PARAM id=\"mix\" value=\"0.4\"/></VORL_STATE>"},
        {"an empty name", "<VORL_STATE preset=\"\"/>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VorlProcessor p;
        p.setCurrentProgram (3);
        load (p, blobFromXml (c.xml));
        EXPECT_EQ (p.presetName(), juce::String());
        EXPECT_FALSE (p.presetModified());
        EXPECT_EQ (p.getCurrentProgram(), 0);
        const auto resaved = xmlOf (save (p));
        ASSERT_NE (resaved, nullptr);
        EXPECT_FALSE (resaved->hasAttribute ("preset"));
    }
}

// A -6 dBFS drum loop, captured after a second, released three seconds later,
// then six seconds of silence: no sample reaches full scale, and once the
// input stops the output dies away instead of feeding back.
TEST (FactoryPresets, EachPlaysADrumLoopWithoutClippingOrRunawayFeedback)
{
    constexpr auto captureAt = (std::int64_t) rate, releaseAt = (std::int64_t) (4 * rate);
    constexpr auto silenceFrom = releaseAt, frames = (std::int64_t) (10 * rate);
    for (int program = 0; program < (int) presetCount; ++program)
    {
        SCOPED_TRACE (factoryPresets[program].name);
        VorlProcessor p;
        p.setCurrentProgram (program);
        p.prepareToPlay (rate, blockSize);
        const auto out = play (p, frames, silenceFrom, drumLoop, captureAt, releaseAt,
                               [&] { setParameter (p, "capture", 0.0f); });

        float peak = 0.0f;
        for (const float x : out)
        {
            ASSERT_TRUE (std::isfinite (x));
            peak = std::max (peak, std::abs (x));
        }
        EXPECT_LT (peak, 0.999f) << "clipped";
        EXPECT_GT (rmsDb (out, (size_t) captureAt, (size_t) (releaseAt - captureAt)), -40.0) << "silent loop";

        // Half-second windows after the input stops: each no louder than the
        // one before (a little slack for a room's echo density), the last far down.
        const auto window = (std::size_t) (rate / 2);
        double previous = rmsDb (out, (size_t) silenceFrom, window);
        for (auto from = (size_t) silenceFrom + window; from + window <= out.size(); from += window)
        {
            const double level = rmsDb (out, from, window);
            EXPECT_LE (level, previous + 1.0) << "rising at " << (double) from / rate << " s";
            previous = level;
        }
        EXPECT_LT (previous, -60.0) << "still sounding at the end";
    }
}

// Switching presets while a loop of a low sine plays glides: the largest
// second difference in the tenth of a second around the switch is no larger
// than the loop's own, before it or in the fifth of a second after, once the
// new preset has settled (a crusher's steps are its own).
TEST (FactoryPresets, LoadingAPresetWhileALoopPlaysDoesNotClick)
{
    constexpr auto captureAt = (std::int64_t) rate / 2;
    constexpr auto switchAt = captureAt + (std::int64_t) rate + 3 * blockSize;
    constexpr auto frames = switchAt + (std::int64_t) (1.5 * rate);
    for (int program = 0; program < (int) presetCount; ++program)
    {
        SCOPED_TRACE (factoryPresets[program].name);
        VorlProcessor p;
        p.prepareToPlay (rate, blockSize);
        const auto out =
            play (p, frames, frames, lowSine, captureAt, switchAt, [&] { p.setCurrentProgram (program); });
        const auto before = largestSecondDifference (out, (size_t) captureAt + 4800, (size_t) switchAt);
        const auto around =
            largestSecondDifference (out, (size_t) switchAt - 480, (size_t) switchAt + (size_t) (rate / 10));
        const auto settled = largestSecondDifference (out, (size_t) (switchAt + rate / 10),
                                                      (size_t) (switchAt + rate * 3 / 10));
        EXPECT_LE (around, 1.5f * std::max (before, settled))
            << "before " << before << ", around " << around << ", settled " << settled;
    }
}
