// The editor in each state a performance passes through, reached by playing
// audio through a real processor: what the status line, the capture button,
// the tighten knob and its hint, and MANUAL BPM say there.
#include "EditorStates.h"
#include "editor/EditorMath.h"
#include "editor/VorlEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>

using namespace vorl::test;
using vorl::params::Index;

namespace
{

// The session with its editor open, after one timer tick.
struct ShownState
{
    StateSession session;
    std::unique_ptr<VorlEditor> editor;

    explicit ShownState (EditorState state) : session (state) { showNow(); }

    void showNow()
    {
        if (editor == nullptr)
            editor = std::make_unique<VorlEditor> (session.processor);
        editor->timerCallback();
    }

    juce::String button() const { return editor->button (Index::capture).getButtonText(); }
    bool manualBpmEnabled() const { return editor->control (Index::tempo).isEnabled(); }
    const juce::var* shownTighten() const
    {
        return editor->slider (Index::tighten)
            .getProperties()
            .getVarPointer (vorl::editor::shownValueProperty);
    }
};

const char* const waiting = "Play audio, then CAPTURE / click again to RELEASE";
const char* const dragHint = "DRAG TO SHORTEN / REOPEN";

struct Expected
{
    EditorState state;
    const char* button;
    // nullptr: the length depends on the contraction or the host's tempo,
    // checked in its own test below.
    const char* status;
    const char* hint;
    bool manualBpmEnabled;
    bool looping;
};

std::string nameOf (EditorState state)
{
    for (const auto& named : editorStates)
        if (named.state == state)
            return named.name;
    return "unnamed";
}

void PrintTo (const Expected& e, std::ostream* os)
{
    *os << nameOf (e.state);
}

class EditorStates : public ::testing::TestWithParam<Expected>
{
};

TEST_P (EditorStates, ShowWhatTheProcessorDoes)
{
    const auto& expected = GetParam();
    ShownState shown (expected.state);
    auto& processor = shown.session.processor;

    EXPECT_EQ (shown.button(), expected.button);
    if (expected.status != nullptr)
    {
        EXPECT_EQ (shown.editor->statusText(), expected.status);
    }
    if (expected.hint != nullptr)
    {
        EXPECT_EQ (shown.editor->tightenHintText(), expected.hint);
    }
    EXPECT_EQ (shown.manualBpmEnabled(), expected.manualBpmEnabled);
    EXPECT_EQ (processor.engineForDisplay().isLooping, expected.looping);
    EXPECT_EQ (processor.loopLengthMs.load() > 0.0f, expected.looping);
    // Only the automatic contraction moves the knob away from its parameter.
    EXPECT_EQ (shown.shownTighten() != nullptr, expected.state == EditorState::autoSweep);
}

// One beat at 120 BPM is 500 ms; TIGHTEN at 50 % halves the way from 1/4 to
// 1/64 geometrically: 500 ms / 4 = 125 ms, a 1/16.
const Expected expectations[] = {
    {EditorState::idle, "CAPTURE", waiting, dragHint, true, false},
    {EditorState::armed, "ARMED", "ARMED / CAPTURES ON THE NEXT 1 BAR LINE", dragHint, true, false},
    {EditorState::livePass, "RELEASE", "LIVE PASS 500.0 ms (1/4) / 120.0 BPM MANUAL", dragHint, true, false},
    {EditorState::autoSweep, "RELEASE", nullptr, nullptr, true, true},
    {EditorState::manual, "RELEASE", "LOOP 125.0 ms (1/16) / 120.0 BPM MANUAL", dragHint, true, true},
    {EditorState::hostTempo, "RELEASE", nullptr, dragHint, false, true},
    {EditorState::manualTempo, "RELEASE", "LOOP 500.0 ms (1/4) / 120.0 BPM MANUAL", dragHint, true, true},
};

INSTANTIATE_TEST_SUITE_P (
    Each, EditorStates, ::testing::ValuesIn (expectations),
    [] (const auto& info)
    { return juce::String (nameOf (info.param.state)).removeCharacters ("-").toStdString(); });

// Every state drawn for the docs is checked above.
TEST (EditorStateSession, EveryPicturedStateHasItsChecks)
{
    for (const auto& named : editorStates)
    {
        const auto checked = std::any_of (std::begin (expectations), std::end (expectations),
                                          [&named] (const Expected& e) { return e.state == named.state; });
        EXPECT_TRUE (checked) << named.name;
    }
}

TEST (EditorStateSession, HostTempoSetsTheLoopAndGreysManualBpm)
{
    ShownState shown (EditorState::hostTempo);
    auto& processor = shown.session.processor;
    const auto beatMs = 60000.0 / StateSession::hostBpm;
    const auto frameMs = 1000.0 / StateSession::sampleRate;

    EXPECT_NEAR (processor.loopLengthMs.load(), beatMs, frameMs);
    EXPECT_TRUE (processor.tempoFromHost.load());
    EXPECT_EQ (shown.editor->statusText(), "LOOP " +
                                               vorl::editor::fixedText (processor.loopLengthMs.load(), 1) +
                                               " ms (1/4) / 97.0 BPM HOST");
    // Unused, MANUAL BPM keeps its own value.
    EXPECT_DOUBLE_EQ (shown.editor->slider (Index::tempo).getValue(), 120.0);
}

// Half way through a two-second sweep the knob reads about 50 % and the loop
// has contracted by the law: 500 ms x (1/16)^progress, taken at the last
// repeat boundary, so no shorter than the law now and no longer than it was
// one repeat ago.
TEST (EditorStateSession, AutoSweepShowsItsProgressAndTheContractedLoop)
{
    ShownState shown (EditorState::autoSweep);
    auto& processor = shown.session.processor;
    ASSERT_NE (shown.shownTighten(), nullptr);
    const auto shownPercent = (double) *shown.shownTighten();
    const auto progress = (double) processor.contractionProgress.load();

    EXPECT_NEAR (shownPercent, 50.0, 2.0);
    EXPECT_DOUBLE_EQ (shownPercent, 100.0 * progress);
    EXPECT_EQ (shown.editor->tightenHintText(),
               "AUTO SWEEP " + juce::String (juce::roundToInt (shownPercent)) + "%");
    EXPECT_DOUBLE_EQ (shown.editor->slider (Index::tighten).getValue(), 0.0);

    const auto loopMs = (double) processor.loopLengthMs.load();
    const auto law = [] (double p) { return 500.0 * std::pow (1.0 / 16.0, p); };
    const auto sweepMs = 2000.0;
    EXPECT_GE (loopMs, law (progress) - 0.05);
    EXPECT_LE (loopMs, law (progress - loopMs / sweepMs) + 0.05);
    EXPECT_EQ (shown.editor->statusText(), "LOOP " + vorl::editor::fixedText (loopMs, 1) + " ms (" +
                                               vorl::editor::noteValueText (loopMs, 120.0) +
                                               ") / 120.0 BPM MANUAL");
}

// The waiting states end as they say: the armed capture loops from the bar
// line at 2 s, the live pass loops once its 500 ms have played through.
TEST (EditorStateSession, ArmedAndLivePassTurnIntoLoops)
{
    struct Case
    {
        EditorState state;
        double secondsToGo; // after the state, past the moment it ends
    };
    for (const auto& c : {Case{EditorState::armed, 0.55}, Case{EditorState::livePass, 0.3}})
    {
        ShownState shown (c.state);
        SCOPED_TRACE (shown.editor->statusText());
        shown.session.play (c.secondsToGo - 0.1);
        shown.showNow();
        EXPECT_FALSE (shown.session.processor.engineForDisplay().isLooping);

        shown.session.play (0.1);
        shown.showNow();
        EXPECT_TRUE (shown.session.processor.engineForDisplay().isLooping);
        EXPECT_EQ (shown.button(), "RELEASE");
        EXPECT_EQ (shown.editor->statusText(), "LOOP 500.0 ms (1/4) / 120.0 BPM MANUAL");
        EXPECT_FLOAT_EQ (shown.session.processor.livePassMs.load(), 0.0f);
    }
}

} // namespace
