// A JACK client that plays audio into another client, sends it one note-on
// at frame 137 of a period on its MIDI input, and checks that the client's
// output leaves its input exactly at that frame: the capture starts at the
// note's own sample.
// Usage: vorl_jack_midi_probe <client name>
// Exit code 0 when the first changed frame is the note's frame, 1 otherwise,
// and 3 when the run could not be measured: the return path was not one
// steady delay before the note (the dummy server skipped or repeated a
// period under load), so the run says nothing about the plug-in.

#include "JackPorts.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr jack_nframes_t noteOffset = 137;
constexpr double noteAfterSeconds = 2.0;
constexpr double recordSeconds = 3.0;

jack_port_t* sendPort = nullptr;
jack_port_t* returnPort = nullptr;
jack_port_t* midiPort = nullptr;

// Written only by the process callback until `done`.
std::vector<float> sent, returned;
std::size_t recorded = 0;
long noteFrame = -1;
jack_nframes_t noteAfterFrames = 0;
std::atomic<bool> done{false};

// Low sine with bursts: a loop of it differs from the input at every frame.
float signal (std::size_t n)
{
    const auto x = (double) n;
    const double burst = (n % 6000) < 400 ? 0.5 * std::sin (0.9 * x) : 0.0;
    return (float) (0.2 * std::sin (0.01 * x) + burst);
}

int process (jack_nframes_t frames, void*)
{
    auto* out = static_cast<float*> (jack_port_get_buffer (sendPort, frames));
    const auto* in = static_cast<const float*> (jack_port_get_buffer (returnPort, frames));
    void* midi = jack_port_get_buffer (midiPort, frames);
    jack_midi_clear_buffer (midi);

    if (done.load())
    {
        for (jack_nframes_t i = 0; i < frames; ++i)
            out[i] = 0.0f;
        return 0;
    }

    if (noteFrame < 0 && recorded >= noteAfterFrames && frames > noteOffset)
    {
        const jack_midi_data_t noteOn[3] = {0x90, 72, 100};
        if (jack_midi_event_write (midi, noteOffset, noteOn, 3) == 0)
            noteFrame = (long) (recorded + noteOffset);
    }

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const auto n = recorded + i;
        out[i] = signal (n);
        if (n < sent.size())
        {
            sent[n] = out[i];
            returned[n] = in[i];
        }
    }
    recorded += frames;
    if (recorded >= sent.size())
        done = true;
    return 0;
}

std::string firstPort (jack_client_t* client, const std::string& owner, const char* type, unsigned long flags)
{
    const auto ports = portsOf (client, owner, type, flags);
    return ports.empty() ? std::string() : ports.front();
}

// The delay of the return path: the lag at which the returned audio before
// the note equals the sent audio exactly (the client passes audio unchanged
// while no loop plays).
long returnLag (long before)
{
    // The second before the note: the connections have long settled.
    const long from = before / 2;
    for (long lag = 0; lag < 8192 && lag < from; ++lag)
    {
        bool equal = true;
        for (long n = from; n < before && equal; ++n)
            equal = returned[(std::size_t) n] == sent[(std::size_t) (n - lag)];
        if (equal)
            return lag;
    }
    return -1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <client name>\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];

    jack_client_t* client = openClient ("vorl_midi_probe");
    if (client == nullptr)
        return 1;
    const auto audioIn = firstPort (client, target, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    const auto audioOut = firstPort (client, target, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    const auto midiIn = firstPort (client, target, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (audioIn.empty() || audioOut.empty() || midiIn.empty())
    {
        std::fprintf (stderr, "midi probe: %s lacks an audio input, an audio output or a MIDI input\n",
                      target.c_str());
        jack_client_close (client);
        return 1;
    }
    if (jack_get_buffer_size (client) <= noteOffset)
    {
        std::fprintf (stderr, "midi probe: the period must be longer than %u frames\n", noteOffset);
        jack_client_close (client);
        return 1;
    }

    const auto rate = jack_get_sample_rate (client);
    noteAfterFrames = (jack_nframes_t) (noteAfterSeconds * rate);
    sent.assign ((std::size_t) (recordSeconds * rate), 0.0f);
    returned.assign (sent.size(), 0.0f);

    sendPort = jack_port_register (client, "send", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    returnPort = jack_port_register (client, "return", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    midiPort = jack_port_register (client, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, nullptr);
    if (jack_activate (client) != 0)
    {
        std::fprintf (stderr, "midi probe: cannot activate\n");
        return 1;
    }
    jack_connect (client, jack_port_name (sendPort), audioIn.c_str());
    jack_connect (client, audioOut.c_str(), jack_port_name (returnPort));
    jack_connect (client, jack_port_name (midiPort), midiIn.c_str());

    for (int i = 0; i < 200 && !done.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    jack_deactivate (client);
    jack_client_close (client);

    if (!done.load() || noteFrame < 0)
    {
        std::fprintf (stderr, "midi probe: the run did not finish (note sent: %s)\n",
                      noteFrame < 0 ? "no" : "yes");
        return 1;
    }
    const long lag = returnLag (noteFrame);
    if (lag < 0)
    {
        std::fprintf (stderr, "midi probe: the returned audio before the note is not the sent audio at one "
                              "steady delay; the run cannot be measured\n");
        return 3;
    }
    long changed = -1;
    for (long n = noteFrame - 1000; n < (long) sent.size(); ++n)
        if (n >= lag && returned[(std::size_t) n] != sent[(std::size_t) (n - lag)])
        {
            changed = n - lag;
            break;
        }
    std::printf ("midi probe: note at frame %ld (offset %u in its period), return lag %ld, output leaves the "
                 "input at frame %ld\n",
                 noteFrame, noteOffset, lag, changed);
    return changed == noteFrame ? 0 : 1;
}
