// Build step after JUCE's LV2 helper has written the bundle's dsp.ttl: checks
// that the wrapper describes the parameters as the plug-in has them (the
// descriptor sends it their values under these identifiers), declares MIDI on
// its own port (see source/lv2/Lv2MidiPort.h) and every parameter as a control
// port (see source/lv2/Lv2ControlPorts.h).
// Usage: vorl_lv2_scale_points <path to dsp.ttl>

#include "Lv2ControlTurtle.h"
#include "Lv2MidiTurtle.h"
#include "Lv2ScalePoints.h"
#include "plugin/VorlProcessor.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <path to dsp.ttl>\n";
        return 2;
    }

    // The processor's parameter tree expects JUCE's message machinery.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    auto fail = [&] (const juce::String& message)
    {
        std::cerr << "error: " << file.getFullPathName() << ": " << message << "\n";
        return 1;
    };

    VorlProcessor processor;
    std::vector<vorl::lv2::Parameter> parameters;
    if (auto result = vorl::lv2::describeParameters (processor, parameters); result.failed())
        return fail (result.getErrorMessage());

    if (!file.existsAsFile())
        return fail ("no such file");
    auto ttl = file.loadFileAsString();
    if (!vorl::lv2::describesParametersAsPorts (ttl))
    {
        if (auto result = vorl::lv2::rewriteScalePoints (ttl, parameters); result.failed())
            return fail (result.getErrorMessage());
        if (auto result = vorl::lv2::giveMidiItsOwnPort (ttl); result.failed())
            return fail (result.getErrorMessage());
        if (auto result = vorl::lv2::describeParametersAsPorts (ttl); result.failed())
            return fail (result.getErrorMessage());
        // Written through a temporary file, line endings as they are.
        if (!file.replaceWithText (ttl, false, false, nullptr))
            return fail ("cannot write");
    }

    // The wrapper lists one preset per program, the factory presets, whose
    // values the presets' ports get.
    const auto manifestFile = file.getSiblingFile ("manifest.ttl");
    auto manifest = manifestFile.loadFileAsString();
    if (auto result = vorl::lv2::givePresetPortValues (manifest); result.failed())
        return fail ("manifest.ttl: " + result.getErrorMessage());
    if (!manifestFile.replaceWithText (manifest, false, false, nullptr))
        return fail ("cannot write manifest.ttl");

    std::cout << file.getFileName() << ": " << parameters.size()
              << " parameters as control ports; MIDI on its own port; each preset carries its values\n";
    return 0;
}
