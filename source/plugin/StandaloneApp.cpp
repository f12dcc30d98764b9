// The standalone application: JUCE's own standalone app, which answers
// --help and --version on the terminal instead of opening its window.

#include <iostream>

// JUCE leaves its app class out when a custom one is asked for; this file is
// that custom app, so it takes JUCE's class back in to build on it.
#undef JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
#define JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP 0
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterApp.cpp>

namespace
{
const char* const usageText =
    "usage: tessaray-vorl [--help | --version]\n"
    "\n"
    "Tessaray VORL, the beat-synced capture loop effect, as a standalone application.\n"
    "Without options it opens its window and plays through the audio device chosen in\n"
    "its Options menu: ALSA, or JACK (client \"Tessaray VORL\", ports in_1, in_2,\n"
    "out_1, out_2). It runs at its MANUAL BPM tempo and keeps its settings in\n"
    "~/.config/Tessaray VORL.settings.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n";

class VorlStandaloneApp final : public juce::StandaloneFilterApp
{
  public:
    void initialise (const juce::String& commandLine) override
    {
        const auto args = getCommandLineParameterArray();
        if (args.contains ("--help") || args.contains ("-h"))
            return printAndQuit (usageText);
        if (args.contains ("--version"))
            return printAndQuit (getApplicationName() + " " + getApplicationVersion() + "\n");
        StandaloneFilterApp::initialise (commandLine);
    }

  private:
    void printAndQuit (const juce::String& text)
    {
        std::cout << text << std::flush;
        setApplicationReturnValue (0);
        quit();
    }
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VorlStandaloneApp();
}
