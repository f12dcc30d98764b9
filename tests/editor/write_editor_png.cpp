// Writes a picture of the editor with a 500 ms loop playing at 120 BPM:
//   vorl_editor_png <file.png> [scale]
// docs/editor.png is made with it at scale 1.
#include "editor/EditorSnapshot.h"
#include "plugin/VorlProcessor.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: vorl_editor_png <file.png> [scale]\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    VorlProcessor processor;
    processor.loopLengthMs = 500.0f;
    processor.displayBpm = 120.0f;
    const auto scale = argc > 2 ? juce::String (argv[2]).getFloatValue() : 1.0f;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (!vorl::editor::writeEditorPng (processor, scale, file))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
