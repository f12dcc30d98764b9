// Writes a picture of the editor at 100 % in each state a performance passes
// through, each reached by playing audio through the processor:
//   vorl_editor_states_png <folder>
// writes <folder>/editor-<state>.png (docs/ holds them).
#include "EditorStates.h"
#include "editor/EditorSnapshot.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vorl_editor_states_png <folder>\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (!folder.isDirectory())
    {
        std::cerr << "no folder " << folder.getFullPathName() << "\n";
        return 1;
    }
    for (const auto& named : vorl::test::editorStates)
    {
        vorl::test::StateSession session (named.state);
        const auto file = folder.getChildFile (juce::String ("editor-") + named.name + ".png");
        if (!vorl::editor::writeEditorPng (session.processor, 1.0f, file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
