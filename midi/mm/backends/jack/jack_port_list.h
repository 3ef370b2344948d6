// Other clients' MIDI ports as the server shows them: the lists, and who
// writes to a port. A port's id is its full JACK name.
#pragma once

#include <string>
#include <vector>

#include "midi/mm/backends/jack/jack_client.h"
#include "midi/mm/midi_backend.h"

namespace tamrisk::mm {

// Other clients' MIDI ports with `direction` (JackPortIsOutput for ports we
// read from), in the server's order.
std::vector<PortInfo> ListJackPorts(JackClient& client, unsigned long direction);

// The ports connected to `destination`; ours left out.
std::vector<std::string> JackWritersTo(JackClient& client, const std::string& destination);

}  // namespace tamrisk::mm
