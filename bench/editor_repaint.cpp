// Time of one full repaint of the editor (background, panels, status display,
// the loop view and all 37 controls) into an image of the editor's size, as
// the 24 Hz timer asks for it. Run under a display (e.g. xvfb-run) like the editor itself.
#include "editor/EditorMath.h"
#include "editor/VorlEditor.h"
#include "plugin/VorlProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace
{

// Two seconds of a drum-like pattern with a capture after the first: a
// one-beat loop plays, and its whole region has been taken in.
void playLoop (VorlProcessor& processor)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::int64_t frame = 0;
    for (int block = 0; block < 2 * (int) rate / blockSize; ++block)
    {
        if (frame >= (std::int64_t) rate)
            if (auto* capture = processor.parameters.getParameter ("capture"))
                capture->setValueNotifyingHost (1.0f);
        for (int i = 0; i < blockSize; ++i, ++frame)
        {
            const auto hit = std::exp (-(double) (frame % 6000) / 400.0) * std::sin (0.7 * (double) frame);
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, (float) (0.1 * std::sin (0.01 * (double) frame) + 0.7 * hit));
        }
        processor.processBlock (buffer, midi);
    }
}

// range(0): scale in percent; range(1): 1 to blit the cached background,
// 0 to draw it afresh on every paint as well; range(2): 1 with a loop
// playing, 0 with only a loop length published.
void editorRepaint (benchmark::State& state)
{
    const auto scale = (float) state.range (0) / 100.0f;

    VorlProcessor processor;
    if (state.range (2) != 0)
    {
        playLoop (processor);
        if (!processor.engineForDisplay().isLooping)
            return state.SkipWithError ("the capture did not start a loop");
    }
    else
        processor.loopLengthMs = 500.0f;
    VorlEditor editor (processor);
    editor.useBackgroundCache = state.range (1) != 0;
    const auto size = vorl::editor::sizeForScale (scale);
    editor.setSize (size.x, size.y);
    // No message loop runs here, so the editor's own timer never fires.
    editor.timerCallback();

    // One image for all repaints: createComponentSnapshot would allocate and
    // clear a new one each time, which is not part of a repaint.
    juce::Image image (juce::Image::ARGB, size.x, size.y, true);
    const auto paint = [&]
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    };
    // The first paint fills JUCE's glyph cache and the background cache; keep
    // it out of the timing.
    paint();

    for (auto _ : state)
    {
        paint();
        benchmark::DoNotOptimize (image.getPixelAt (size.x / 2, size.y / 2));
    }
    state.SetLabel (juce::String (size.x).toStdString() + " x " + juce::String (size.y).toStdString());
}

BENCHMARK (editorRepaint)
    ->ArgNames ({"percent", "cached", "loop"})
    ->ArgsProduct ({{60, 100, 125}, {1, 0}, {0, 1}})
    ->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
