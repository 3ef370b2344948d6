// Other clients' ports as the sequencer shows them: the lists, who writes
// to a port, and a port's address from the id the lists give it.
#pragma once

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

#include "midi/mm/backends/alsa/alsa_client.h"
#include "midi/mm/midi_backend.h"

namespace tamrisk::mm {

// "client:port" (decimal) into an address; false for anything else.
bool ParseAlsaAddress(const std::string& id, snd_seq_addr_t& address);

// With the client's handle mutex held.
bool AlsaPortExists(snd_seq_t* seq, snd_seq_addr_t address);

// Other clients' ports whose capability `offers` accepts, in client:port
// order.
std::vector<PortInfo> ListAlsaPorts(AlsaClient& client, bool (*offers)(unsigned int));

// The subscribers that write to `destination`, as "client:port name
// (client:port)"; ours left out.
std::vector<std::string> AlsaWritersTo(AlsaClient& client, snd_seq_addr_t destination);

}  // namespace tamrisk::mm
