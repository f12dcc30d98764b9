// Time of one full repaint of the editor (background, panels, status display
// and all 37 controls) into an image of the editor's size, as the 24 Hz timer
// asks for it. Run under a display (e.g. xvfb-run) like the editor itself.
#include "editor/EditorMath.h"
#include "editor/VorlEditor.h"
#include "plugin/VorlProcessor.h"

#include <benchmark/benchmark.h>

namespace
{

// range(0): scale in percent; range(1): 1 to blit the cached background,
// 0 to draw it afresh on every paint as well.
void editorRepaint (benchmark::State& state)
{
    const auto scale = (float) state.range (0) / 100.0f;

    VorlProcessor processor;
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
    ->ArgNames ({"percent", "cached"})
    ->ArgsProduct ({{60, 100, 125}, {1, 0}})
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
