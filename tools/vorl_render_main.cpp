// vorl-render: runs Tessaray VORL's processor over a sound file, offline.

#include "Renderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // The parameter tree, the editor snapshot and the fonts of the plot need
    // JUCE's message manager and GUI singletons.
    juce::ScopedJuceInitialiser_GUI gui;
    vorl::render::stopRendersOnSignals();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return vorl::render::runCommandLine (args, std::cout, std::cerr);
}
