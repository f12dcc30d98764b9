// The standalone application: JUCE's own standalone app, which answers
// --help and --version on the terminal instead of opening its window, says
// plainly when no audio runs, and keeps its settings through SIGTERM.

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

// JUCE leaves its app class out when a custom one is asked for; this file is
// that custom app, so it takes JUCE's class back in to build on it.
#undef JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
#define JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP 0
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterApp.cpp>

// JUCE's plug-in client headers define Component as juce::Component, so the
// name is written bare below.
namespace
{
const char* const usageText =
    "usage: tessaray-vorl [--help | --version]\n"
    "\n"
    "Tessaray VORL, the beat-synced capture loop effect, as a standalone application.\n"
    "Without options it opens its window and plays through the audio device chosen in\n"
    "its Options menu: ALSA, or JACK (client \"Tessaray VORL\", ports in_1, in_2,\n"
    "out_1, out_2). It runs at its MANUAL BPM tempo and keeps its settings in\n"
    "~/.config/Tessaray VORL.settings, written whenever the audio device changes and\n"
    "on quitting, SIGINT or SIGTERM.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n";

const char* const noDeviceText = "No audio device is open: nothing plays and CAPTURE waits for audio. "
                                 "Pick a device in Options > Audio/MIDI Settings.";

// Set by the signal handler, read by the message thread's timer.
volatile std::sig_atomic_t terminationRequested = 0;

void onTerminate (int)
{
    terminationRequested = 1;
}

// Sends this process's stderr to /dev/null while it lives: probing for audio
// devices with no JACK server makes libjack print five lines per attempt.
class QuietStderr
{
  public:
    QuietStderr()
    {
        std::fflush (stderr);
        saved = ::dup (STDERR_FILENO);
        const int null = ::open ("/dev/null", O_WRONLY);
        if (saved >= 0 && null >= 0)
            ::dup2 (null, STDERR_FILENO);
        if (null >= 0)
            ::close (null);
    }
    ~QuietStderr()
    {
        std::fflush (stderr);
        if (saved < 0)
            return;
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
    }
    QuietStderr (const QuietStderr&) = delete;
    QuietStderr& operator= (const QuietStderr&) = delete;

  private:
    int saved = -1;
};

// Counts audio callbacks so the window can tell a device that runs from one
// that is only open. Added after the plug-in's own callback, it gets the
// device manager's scratch outputs, which it must leave silent.
class CallbackCounter final : public juce::AudioIODeviceCallback
{
  public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);
        count.fetch_add (1, std::memory_order_relaxed);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::uint32_t callbacks() const { return count.load (std::memory_order_relaxed); }

  private:
    std::atomic<std::uint32_t> count{0};
};

// The strip across the top of the editor that says no audio runs, with the
// way to fix it one click away.
class NoAudioBanner final : public Component
{
  public:
    explicit NoAudioBanner (std::function<void()> openSettings)
    {
        message.setText (noDeviceText, juce::dontSendNotification);
        message.setColour (juce::Label::textColourId, juce::Colours::black);
        message.setJustificationType (juce::Justification::centredLeft);
        message.setMinimumHorizontalScale (0.6f);
        addAndMakeVisible (message);
        settingsButton.onClick = std::move (openSettings);
        addAndMakeVisible (settingsButton);
        setComponentID ("noAudioBanner");
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xfff2c14e)); }

    void resized() override
    {
        auto area = getLocalBounds().reduced (6, 4);
        settingsButton.setBounds (area.removeFromRight (150));
        message.setBounds (area.withTrimmedRight (6));
    }

    static constexpr int height = 34;

  private:
    juce::Label message;
    juce::TextButton settingsButton{"Audio Settings..."};
};

class VorlStandaloneApp final : public juce::StandaloneFilterApp,
                                private juce::Timer,
                                private juce::ChangeListener
{
  public:
    void initialise (const juce::String& commandLine) override
    {
        const auto args = getCommandLineParameterArray();
        if (args.contains ("--help") || args.contains ("-h"))
            return printAndQuit (usageText);
        if (args.contains ("--version"))
            return printAndQuit (getApplicationName() + " " + getApplicationVersion() + "\n");

        // A session manager ends the app with SIGTERM; quit as on SIGINT so
        // the settings and the plug-in's state are written first.
        struct sigaction action = {};
        action.sa_handler = onTerminate;
        sigemptyset (&action.sa_mask);
        sigaction (SIGTERM, &action, nullptr);

        StandaloneFilterApp::initialise (commandLine);
        auto& holder = *mainWindow->pluginHolder;
        holder.deviceManager.addAudioCallback (&counter);
        holder.deviceManager.addChangeListener (this);
        if (holder.deviceManager.getCurrentAudioDevice() == nullptr)
            std::cerr << getApplicationName() << ": " << noDeviceText << std::endl;
        saveSettings();
        startTimer (100);
        timerCallback();
    }

    juce::StandaloneFilterWindow* createWindow() override
    {
        const bool deviceTypeSaved = savedDeviceType().isNotEmpty();
        const QuietStderr quiet;
        auto* window = StandaloneFilterApp::createWindow();
        auto& devices = window->getDeviceManager();
        // With nothing saved and no device found (no JACK server answers, no
        // sound card) JUCE settles on no type at all; ALSA is the one that
        // can work once a card appears, and the settings name it.
        if (!deviceTypeSaved && devices.getCurrentAudioDevice() == nullptr)
            devices.setCurrentAudioDeviceType ("ALSA", true);
        return window;
    }

    void shutdown() override
    {
        stopTimer();
        if (mainWindow != nullptr)
        {
            auto& devices = mainWindow->pluginHolder->deviceManager;
            devices.removeChangeListener (this);
            devices.removeAudioCallback (&counter);
        }
        banner = nullptr;
        StandaloneFilterApp::shutdown();
        // With everything saved, end by the signal itself, so whoever sent
        // it sees the process terminated rather than exiting on its own.
        if (terminating)
        {
            std::signal (SIGTERM, SIG_DFL);
            std::raise (SIGTERM);
        }
    }

  private:
    void printAndQuit (const juce::String& text)
    {
        std::cout << text << std::flush;
        setApplicationReturnValue (0);
        quit();
    }

    juce::String savedDeviceType()
    {
        if (const auto setup = appProperties.getUserSettings()->getXmlValue ("audioSetup"))
            return setup->getStringAttribute ("deviceType");
        return {};
    }

    void saveSettings()
    {
        mainWindow->pluginHolder->saveAudioDeviceState();
        appProperties.saveIfNeeded();
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { saveSettings(); }

    void timerCallback() override
    {
        if (terminationRequested != 0)
        {
            terminationRequested = 0;
            terminating = true;
            systemRequestedQuit();
            return;
        }
        if (mainWindow == nullptr || mainWindow->getAudioProcessor() == nullptr)
            return;
        auto* editor = mainWindow->getAudioProcessor()->getActiveEditor();
        if (editor == nullptr)
            return;

        // A device with long buffers calls back less often than this timer
        // ticks; audio counts as running until it has been still for a while.
        const auto now = juce::Time::getMillisecondCounter();
        if (const auto callbacks = counter.callbacks(); callbacks != lastCallbacks)
        {
            lastCallbacks = callbacks;
            lastCallbackTime = now;
        }
        const bool audioRuns = lastCallbacks != 0 && now - lastCallbackTime < 500;

        // There is no host here to follow, so the tempo is always MANUAL BPM
        // and a ticked HOST SYNC would only mislead.
        if (auto* hostSync = editor->findChildWithID ("host"))
            hostSync->setVisible (false);
        // Without audio a capture would freeze nothing; keep the button from
        // pretending otherwise.
        if (auto* capture = editor->findChildWithID ("capture"))
            capture->setEnabled (audioRuns);

        showBanner (*editor, !audioRuns);
    }

    void showBanner (Component& editor, bool show)
    {
        if (banner == nullptr)
            banner = std::make_unique<NoAudioBanner> (
                [this] { mainWindow->pluginHolder->showAudioSettingsDialog(); });
        if (banner->getParentComponent() != &editor)
            editor.addChildComponent (*banner);
        banner->setBounds (0, 0, editor.getWidth(), NoAudioBanner::height);
        banner->setVisible (show);
        if (show)
            banner->toFront (false);
    }

    CallbackCounter counter;
    std::uint32_t lastCallbacks = 0;
    std::uint32_t lastCallbackTime = 0;
    std::unique_ptr<NoAudioBanner> banner;
    bool terminating = false;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VorlStandaloneApp();
}
