#pragma once

#include <jack/jack.h>

#include <string>
#include <vector>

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
