/*
 * Asks the JACK server for port names and looks each one up again as a port handle, so that the
 * given client's own ports can be left out. Both functions take a null array from libjack as an
 * empty result, and copy the names before jack_free gives the array back.
 */
#include "midi/mm/backends/jack/jack_port_list.h"

#include <jack/jack.h>

namespace tamrisk::mm {

std::vector<PortInfo> ListJackPorts(JackClient& session, unsigned long direction) {
    std::vector<PortInfo> ports;
    jack_client_t* client = session.Client();
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, direction);
    if (names == nullptr) return ports;
    for (const char** name = names; *name != nullptr; ++name) {
        jack_port_t* port = jack_port_by_name(client, *name);
        // A port can go away between the listing and this lookup, so the null test must come
        // before the handle is used.
        if (port == nullptr || jack_port_is_mine(client, port)) continue;
        PortInfo info;
        info.id = *name;
        info.name = *name;
        info.technology =
            (jack_port_flags(port) & JackPortIsPhysical) != 0 ? MOD_MIDIPORT : MOD_SWSYNTH;
        ports.push_back(std::move(info));
    }
    jack_free(names);
    return ports;
}

std::vector<std::string> JackWritersTo(JackClient& session, const std::string& destination) {
    std::vector<std::string> writers;
    jack_client_t* client = session.Client();
    jack_port_t* port = jack_port_by_name(client, destination.c_str());
    if (port == nullptr) return writers;
    const char** names = jack_port_get_all_connections(client, port);
    if (names == nullptr) return writers;
    for (const char** name = names; *name != nullptr; ++name) {
        jack_port_t* writer = jack_port_by_name(client, *name);
        // Unlike in ListJackPorts, a name that no longer resolves stays in the result.
        if (writer != nullptr && jack_port_is_mine(client, writer)) continue;
        writers.emplace_back(*name);
    }
    jack_free(names);
    return writers;
}

}  // namespace tamrisk::mm
