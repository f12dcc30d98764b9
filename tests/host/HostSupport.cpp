/*
 * Hosts the built VST3 and LV2 plug-ins inside the test process and offers signals and
 * measurements for the audio they process. runAllTests sets the order: temporary HOME and display
 * first, then JUCE and the tests, then the formats, and the HOME last. createInstance asks
 * describe for the plug-in's description and passes it to the shared format manager, so the lookup
 * is repeated for each instance. The HOME folder and the manager are file-level state without
 * locking. A missing format, plug-in or parameter surfaces as std::runtime_error.
 */
#include "HostSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vorl::host
{
namespace
{
// A default File until prepareHome has made its folder, which is how removeHome knows whether
// there is anything to delete.
juce::File temporaryHome;
// Null before first use and again after shutdownFormats, so a later formatManager call builds a
// new one.
std::unique_ptr<juce::AudioPluginFormatManager> manager;

// Matches on the name JUCE gives the format. The manager owns the result, so the reference dies
// with shutdownFormats.
juce::AudioPluginFormat& formatFor (Format format)
{
    auto& formats = formatManager();
    const juce::String wanted = format == Format::vst3 ? "VST3" : "LV2";
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (formats.getFormat (i)->getName() == wanted)
            return *formats.getFormat (i);
    throw std::runtime_error ("plug-in format missing from the host build");
}
} // namespace

const char* formatName (Format format)
{
    return format == Format::vst3 ? "VST3" : "LV2";
}

void prepareHome()
{
    // mkdtemp, not a "nonexistent" name: ctest runs many host tests at once,
    // and two of them picking the same free name would share one HOME that
    // the first to finish deletes under the other.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("vorl-host-home-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    // mkdtemp overwrites the X characters in place, so the string must be writable and holds the
    // real folder path afterwards.
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("could not create a temporary HOME for the host tests");
    const juce::File base{juce::String (pattern)};
    const juce::File bundle{VORL_LV2_BUNDLE};
    bundle.copyDirectoryTo (base.getChildFile (".lv2").getChildFile (bundle.getFileName()));
    temporaryHome = base;
    // The final 1 replaces a HOME that is already set; child processes started later inherit the
    // new value.
    setenv ("HOME", base.getFullPathName().toRawUTF8(), 1);
}

void removeHome()
{
    if (temporaryHome != juce::File())
        temporaryHome.deleteRecursively();
}

void prepareDisplay()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;
    // Loaded at run time, so a machine without libX11 skips this step instead of failing to start.
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using CloseDisplay = int (*) (void*);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    if (openDisplay == nullptr || internAtom == nullptr || closeDisplay == nullptr)
        return;
    // A null name makes Xlib use DISPLAY; an unreachable server gives a null display and the step
    // is skipped. The 0 passed when interning turns only-if-exists off, so an absent atom is
    // created.
    if (void* display = openDisplay (nullptr))
    {
        // Atoms live as long as the server, not the connection.
        for (const char* name : {"WM_PROTOCOLS",
                                 "WM_TAKE_FOCUS",
                                 "WM_DELETE_WINDOW",
                                 "_NET_WM_PING",
                                 "WM_CHANGE_STATE",
                                 "WM_STATE",
                                 "_NET_WM_WINDOW_TYPE",
                                 "_NET_WM_STATE",
                                 "_NET_WM_STATE_HIDDEN",
                                 "_NET_WM_STATE_FULLSCREEN",
                                 "_NET_FRAME_EXTENTS",
                                 "_NET_WORKAREA",
                                 "_MOTIF_WM_HINTS",
                                 "_WIN_HINTS",
                                 "KWM_WIN_DECORATION",
                                 "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
                                 "_NET_WM_WINDOW_TYPE_NORMAL",
                                 "_NET_WM_WINDOW_TYPE_COMBO",
                                 "_NET_WM_STATE_SKIP_TASKBAR",
                                 "_NET_WM_STATE_ABOVE",
                                 "_XEMBED",
                                 "_XEMBED_INFO"})
            internAtom (display, name, 0);
        closeDisplay (display);
    }
}

juce::AudioPluginFormatManager& formatManager()
{
    if (manager == nullptr)
    {
        manager = std::make_unique<juce::AudioPluginFormatManager>();
        // The manager takes ownership of both raw pointers.
        manager->addFormat (new juce::VST3PluginFormat());
        manager->addFormat (new juce::LV2PluginFormat());
    }
    return *manager;
}

void shutdownFormats()
{
    manager.reset();
}

juce::PluginDescription describe (Format format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // VST3 is searched by bundle path but LV2 by URI, so the LV2 lookup depends on the HOME that
    // prepareHome set up.
    formatFor (format).findAllTypesForFile (found, format == Format::vst3 ? juce::String (VORL_VST3_BUNDLE)
                                                                          : juce::String (VORL_LV2_URI));
    // Zero matches and several matches both throw, so a test can't run against an ambiguous
    // plug-in.
    if (found.size() != 1)
        throw std::runtime_error (std::string ("expected one plug-in in the built ") + formatName (format) +
                                  ", found " + std::to_string (found.size()));
    return *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (Format format, double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = formatManager().createPluginInstance (describe (format), sampleRate, blockSize, error);
    if (instance == nullptr)
        throw std::runtime_error (
            ("could not create the " + juce::String (formatName (format)) + " instance: " + error)
                .toStdString());
    return instance;
}

void pumpMessages (int milliseconds)
{
    // Must be called on the message thread, which dispatches here until the time is up.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

std::string SampleFaults::describe() const
{
    std::ostringstream text;
    text << nans << " NaN, " << infinities << " infinite, " << subnormals << " subnormal samples";
    return text.str();
}

SampleFaults scan (const juce::AudioBuffer<float>& buffer)
{
    SampleFaults faults;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Zero and normal values fall to the default: 0.0f is not counted, while 1e-40f counts
            // as subnormal.
            switch (std::fpclassify (data[i]))
            {
            case FP_NAN:
                ++faults.nans;
                break;
            case FP_INFINITE:
                ++faults.infinities;
                break;
            case FP_SUBNORMAL:
                ++faults.subnormals;
                break;
            default:
                break;
            }
        }
    }
    return faults;
}

// Maps draws from [0, 1) to [-amplitude, amplitude): with amplitude 0.5, a draw of 0.25 gives
// -0.25. Each channel takes its own draws, so channels differ.
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
    }
}

// The phase comes from the absolute frame, so blocks of 256 join smoothly when called with 0, 256,
// 512. At 48000 Hz, a 1000 Hz sine reaches its peak at frame 12.
void fillSine (juce::AudioBuffer<float>& buffer, double sampleRate, double frequencyHz, float amplitude,
               juce::int64 startFrame)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz *
                                                    (double) (startFrame + i) / sampleRate);
    }
}

double rms (const juce::AudioBuffer<float>& buffer, int channel)
{
    double sum = 0.0;
    const float* data = buffer.getReadPointer (channel);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        sum += (double) data[i] * (double) data[i];
    // An empty buffer gives 0 instead of dividing by zero. Whole cycles of a sine of amplitude 0.5
    // give about 0.354.
    return buffer.getNumSamples() > 0 ? std::sqrt (sum / buffer.getNumSamples()) : 0.0;
}

bool isProgramParameter (const juce::AudioProcessorParameter& parameter)
{
    // Goes by name alone, with 100 as the maximum name length.
    return parameter.getName (100) == "Program";
}

juce::Array<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    // A null bypass parameter excludes nothing here; the instance's order is kept.
    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter() && !isProgramParameter (*parameter))
            result.add (parameter);
    return result;
}

juce::AudioProcessorParameter& parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : pluginParameters (instance))
        if (parameter->getName (100) == name)
            return *parameter;
    // Bypass and program parameters end here too, since the search covers only pluginParameters.
    throw std::runtime_error (("no parameter named " + name).toStdString());
}

int runAllTests (int argc, char** argv)
{
    prepareHome();
    prepareDisplay();
    int result = 1;
    {
        // The inner block ends JUCE before removeHome deletes the folder that the process uses as
        // HOME.
        juce::ScopedJuceInitialiser_GUI juce;
        // Takes GoogleTest's own flags out of argc and argv.
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
        // Must stay inside the block, while the message manager still exists.
        shutdownFormats();
    }
    removeHome();
    return result;
}

} // namespace vorl::host
