#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

// Loads the built plug-in binaries through JUCE's own hosting, the way a DAW
// built on JUCE would, and offers the small helpers that the host tests share.
namespace vorl::host
{

enum class Format
{
    vst3,
    lv2
};

inline constexpr Format allFormats[] = {Format::vst3, Format::lv2};

const char* formatName (Format format);

// Gives the process a temporary HOME whose ~/.lv2 holds a copy of the built
// bundle: JUCE's LV2 hosting finds plug-ins by URI only in ~/.lv2 and the
// system folders, and a stale installed copy must not shadow the fresh build.
// Must run before JUCE's plug-in formats are created.
void prepareHome();
void removeHome();

// A bare X server without a window manager (Xvfb in CI) lacks the window
// manager atoms that JUCE looks up with only-if-exists and then uses
// unchecked; interning them first keeps every window in the process from
// failing with BadAtom. Does nothing without a display.
void prepareDisplay();

// The formats, created on first use (after prepareHome) and destroyed by
// shutdownFormats before JUCE's message manager goes away.
juce::AudioPluginFormatManager& formatManager();
void shutdownFormats();

// Every test of the program, on JUCE's message thread as a host's would be,
// with the temporary HOME and the display prepared and the formats shut down.
int runAllTests (int argc, char** argv);

juce::PluginDescription describe (Format format);

std::unique_ptr<juce::AudioPluginInstance> createInstance (Format format, double sampleRate = 44100.0,
                                                           int blockSize = 512);

// Runs the message loop for a while so that asynchronous work (window
// creation, parameter dispatch, async updates) actually happens.
void pumpMessages (int milliseconds);

// Counts of samples that a host would choke on.
struct SampleFaults
{
    int nans = 0;
    int infinities = 0;
    int subnormals = 0;

    bool any() const { return nans + infinities + subnormals > 0; }
    std::string describe() const;
};

SampleFaults scan (const juce::AudioBuffer<float>& buffer);

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude = 0.5f);

// A sine at `frequencyHz` in every channel, continuing from `startFrame`.
void fillSine (juce::AudioBuffer<float>& buffer, double sampleRate, double frequencyHz, float amplitude,
               juce::int64 startFrame);

double rms (const juce::AudioBuffer<float>& buffer, int channel);

// The program-change parameter JUCE's VST3 wrapper adds for a plug-in with
// programs, through which VST3 hosts pick a factory preset.
bool isProgramParameter (const juce::AudioProcessorParameter& parameter);

// The parameters that belong to the plug-in itself: a VST3 host adds the
// wrapper's bypass and program parameters after them.
juce::Array<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& instance);

// The plug-in parameter with this name (hosts differ in their order).
juce::AudioProcessorParameter& parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name);

} // namespace vorl::host

// GoogleTest prints the format in parameterised test names.
inline void PrintTo (vorl::host::Format format, std::ostream* os)
{
    *os << vorl::host::formatName (format);
}
