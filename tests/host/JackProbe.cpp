// A JACK client that plays a 440 Hz sine into another client's audio inputs,
// listens to its audio outputs and reports whether the sine came back.
// Usage: vorl_jack_probe <client name> <seconds> [gain in dB, 0 unless given]
// Exit code 0 when every output of the client carried the sine at that gain
// (within 2 %) over the last second, 1 otherwise.

#include "JackPorts.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int maxReturns = 8;
constexpr float amplitude = 0.5f;

jack_port_t* sendPort = nullptr;
jack_port_t* returnPorts[maxReturns]{};
int returnCount = 0;
double phase = 0.0;
double phaseStep = 0.0;

// Written only by the process callback; read after it has been stopped.
std::atomic<bool> measuring{false};
double sumSquares[maxReturns]{};
long measuredFrames = 0;
std::atomic<long> nonFinite{0};

int process (jack_nframes_t frames, void*)
{
    auto* out = static_cast<float*> (jack_port_get_buffer (sendPort, frames));
    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        out[i] = amplitude * (float) std::sin (phase);
        phase = std::fmod (phase + phaseStep, 2.0 * M_PI);
    }
    const bool measure = measuring.load();
    for (int r = 0; r < returnCount; ++r)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (returnPorts[r], frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            if (!std::isfinite (in[i]))
                ++nonFinite;
            else if (measure)
                sumSquares[r] += (double) in[i] * in[i];
        }
    }
    if (measure)
        measuredFrames += frames;
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::fprintf (stderr, "usage: %s <client name> <seconds> [gain dB]\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    const double seconds = std::atof (argv[2]);
    const double gain = argc == 4 ? std::pow (10.0, std::atof (argv[3]) / 20.0) : 1.0;

    jack_client_t* client = openClient ("vorl_probe");
    if (client == nullptr)
        return 1;

    const auto inputs = portsOf (client, target, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    const auto outputs = portsOf (client, target, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (inputs.empty() || outputs.empty() || (int) outputs.size() > maxReturns)
    {
        std::fprintf (stderr, "probe: %s has %zu audio inputs and %zu audio outputs\n", target.c_str(),
                      inputs.size(), outputs.size());
        jack_client_close (client);
        return 1;
    }

    phaseStep = 2.0 * M_PI * 440.0 / jack_get_sample_rate (client);
    sendPort = jack_port_register (client, "send", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    returnCount = (int) outputs.size();
    for (int r = 0; r < returnCount; ++r)
        returnPorts[r] = jack_port_register (client, ("return_" + std::to_string (r + 1)).c_str(),
                                             JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, nullptr);
    if (jack_activate (client) != 0)
    {
        std::fprintf (stderr, "probe: cannot activate\n");
        return 1;
    }

    for (const auto& in : inputs)
        jack_connect (client, jack_port_name (sendPort), in.c_str());
    for (int r = 0; r < returnCount; ++r)
        jack_connect (client, outputs[(size_t) r].c_str(), jack_port_name (returnPorts[r]));

    // Let the connections settle and the plug-in run, then measure the last second.
    std::this_thread::sleep_for (std::chrono::duration<double> (std::max (0.0, seconds - 1.0)));
    measuring = true;
    std::this_thread::sleep_for (std::chrono::seconds (1));
    jack_deactivate (client);

    const double expected = gain * amplitude / std::sqrt (2.0);
    bool ok = measuredFrames > 0 && nonFinite.load() == 0;
    std::printf ("probe: %ld frames measured, %ld non-finite samples, expected RMS %.4f\n", measuredFrames,
                 nonFinite.load(), expected);
    for (int r = 0; r < returnCount; ++r)
    {
        const double rms = measuredFrames > 0 ? std::sqrt (sumSquares[r] / (double) measuredFrames) : 0.0;
        const bool channelOk = std::fabs (rms - expected) <= 0.02 * expected;
        std::printf ("probe: %s RMS %.4f %s\n", outputs[(size_t) r].c_str(), rms, channelOk ? "ok" : "WRONG");
        ok = ok && channelOk;
    }
    jack_client_close (client);
    return ok ? 0 : 1;
}
