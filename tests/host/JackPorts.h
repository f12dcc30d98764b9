#pragma once

#include <jack/jack.h>

#include <cstdio>
#include <string>
#include <vector>

// Opens a client on the running server (never starting one); says why on
// stderr and gives nullptr when it cannot.
inline jack_client_t* openClient (const char* name)
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open (name, JackNoStartServer, &status);
    if (client == nullptr)
        std::fprintf (stderr, "%s: cannot reach the JACK server (status 0x%x)\n", name, (unsigned) status);
    return client;
}

// The full names of one client's ports of a type (audio or MIDI) and
// direction, as the JACK server lists them.
inline std::vector<std::string> portsOf (jack_client_t* client, const std::string& owner, const char* type,
                                         unsigned long flags)
{
    std::vector<std::string> names;
    const std::string pattern = "^" + owner + ":";
    if (const char** ports = jack_get_ports (client, pattern.c_str(), type, flags))
    {
        for (int i = 0; ports[i] != nullptr; ++i)
            names.emplace_back (ports[i]);
        jack_free (ports);
    }
    return names;
}
