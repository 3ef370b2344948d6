/*
 * Looks up clients, ports and subscriptions in the sequencer. ListAlsaPorts walks the clients and
 * each one's ports, and gives every listed port an id that ParseAlsaAddress can turn back into an
 * address. AlsaWritersTo walks a port's subscribers and has Describe name them. Both walks hold
 * the handle mutex throughout; Describe and AlsaPortExists take no lock and rely on their
 * caller's.
 */
#include "midi/mm/backends/alsa/alsa_port_list.h"

#include <cstdio>
#include <mutex>

#include "midi/mm/backends/alsa/alsa_port_class.h"

namespace tamrisk::mm {
namespace {

constexpr int kSystemClient = 0;  // timer and announcements, no MIDI

// "client:port name (client:port)", or the numbers alone for a port gone
// meanwhile.
std::string Describe(snd_seq_t* seq, const snd_seq_addr_t& address) {
    const std::string numbers = std::to_string(address.client) + ":" + std::to_string(address.port);
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    if (snd_seq_get_any_client_info(seq, address.client, client) < 0 ||
        snd_seq_get_any_port_info(seq, address.client, address.port, port) < 0) {
        return numbers;
    }
    return std::string(snd_seq_client_info_get_name(client)) + ":" +
           snd_seq_port_info_get_name(port) + " (" + numbers + ")";
}

}  // namespace

bool ParseAlsaAddress(const std::string& id, snd_seq_addr_t& address) {
    int client = -1;
    int port = -1;
    char tail = 0;
    // The extra %c catches trailing text: "128:0" fills two fields and passes, "128:0x" fills
    // three and is refused.
    if (std::sscanf(id.c_str(), "%d:%d%c", &client, &port, &tail) != 2) return false;
    // Both address fields are unsigned char, so without this check 256 would wrap to 0 and name
    // another port.
    if (client < 0 || client > 255 || port < 0 || port > 255) return false;
    address.client = static_cast<unsigned char>(client);
    address.port = static_cast<unsigned char>(port);
    return true;
}

bool AlsaPortExists(snd_seq_t* seq, snd_seq_addr_t address) {
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca(&info);
    return snd_seq_get_any_port_info(seq, address.client, address.port, info) == 0;
}

std::vector<PortInfo> ListAlsaPorts(AlsaClient& sequencer, bool (*offers)(unsigned int)) {
    std::vector<PortInfo> ports;
    std::lock_guard lock(sequencer.HandleMutex());
    snd_seq_t* seq = sequencer.Handle();
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The query looks for the next number above the one set, so -1 makes client 0 the first
    // candidate.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        // Our own ports are skipped too, or the layer would offer its connections as devices.
        if (id == kSystemClient || id == sequencer.ClientId()) continue;
        snd_seq_port_info_set_client(port, id);
        // The same port info serves every client; without this reset the search would go on from
        // the previous client's last port number.
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            if (!offers(snd_seq_port_info_get_capability(port))) continue;
            PortInfo info;
            info.id = std::to_string(id) + ":" + std::to_string(snd_seq_port_info_get_port(port));
            // As JACK names its ports: two programs' "midi_out" stay
            // apart, and a client's name finds its ports.
            info.name = std::string(snd_seq_client_info_get_name(client)) + ":" +
                        snd_seq_port_info_get_name(port);
            info.technology = AlsaPortTechnology(snd_seq_port_info_get_type(port));
            ports.push_back(std::move(info));
        }
    }
    return ports;
}

std::vector<std::string> AlsaWritersTo(AlsaClient& sequencer, snd_seq_addr_t destination) {
    std::vector<std::string> writers;
    std::lock_guard lock(sequencer.HandleMutex());
    snd_seq_t* seq = sequencer.Handle();
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_query_subscribe_set_root(query, &destination);
    // With the destination as root, WRITE selects the ports that send to it, not those it sends
    // to.
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_WRITE);
    snd_seq_query_subscribe_set_index(query, 0);
    while (snd_seq_query_port_subscribers(seq, query) >= 0) {
        const snd_seq_addr_t* writer = snd_seq_query_subscribe_get_addr(query);
        if (writer->client != sequencer.ClientId()) writers.push_back(Describe(seq, *writer));
        // The query reads the entry at this index and fails past the last one, which ends the
        // loop. The index must advance for our own entries too, or the loop would stay on them.
        snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
    }
    return writers;
}

}  // namespace tamrisk::mm
