/*
 * Lists, opens and watches the ports of other ALSA sequencer clients for the layer above. Ports
 * travel as "client:port" text: List writes it into PortInfo::id, and the open and query methods
 * parse it back into an ALSA address. They share one sequencer client, opened on first use and
 * handed out as a shared_ptr. One mutex guards the backend's own pointers, and the client's handle
 * mutex guards the alsa-lib calls made here.
 */
#include "midi/mm/alsa/alsa_backend.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "midi/mm/alsa/alsa_announcements.h"
#include "midi/mm/alsa/alsa_client.h"
#include "midi/mm/alsa/alsa_connections.h"
#include "midi/mm/alsa/alsa_port_class.h"

namespace tamrisk::mm {
namespace {

constexpr const char* kClientName = "tamrisk-flash";
constexpr int kSystemClient = 0;  // timer and announcements, no MIDI

// The trailing %c catches leftover text: "128:0" converts two fields and passes, "128:0x" converts
// three and "128" one, so both fail. The range check comes before the casts because an ALSA
// address holds each number in one byte, where 300 would turn into 44. On failure `address` is
// left untouched.
bool ParseAddress(const std::string& id, snd_seq_addr_t& address) {
    int client = -1;
    int port = -1;
    char tail = 0;
    if (std::sscanf(id.c_str(), "%d:%d%c", &client, &port, &tail) != 2) return false;
    if (client < 0 || client > 255 || port < 0 || port > 255) return false;
    address.client = static_cast<unsigned char>(client);
    address.port = static_cast<unsigned char>(port);
    return true;
}

class AlsaBackend final : public Backend {
public:
    const char* Name() const override { return "ALSA"; }

    std::vector<PortInfo> ListInputs() override { return List(&IsAlsaInputPort); }
    std::vector<PortInfo> ListOutputs() override { return List(&IsAlsaOutputPort); }

    MMRESULT OpenInput(const PortInfo& port, InputListener& listener,
                       std::unique_ptr<InputConnection>& connection) override {
        snd_seq_addr_t source{};
        // Parsed before the sequencer is asked for, so a malformed id is reported as a bad device
        // even where no sequencer can be opened.
        if (!ParseAddress(port.id, source)) return MMSYSERR_BADDEVICEID;
        std::shared_ptr<AlsaClient> sequencer = Sequencer();
        if (sequencer == nullptr) return MMSYSERR_NOTENABLED;
        return AlsaInput::Open(std::move(sequencer), source, listener, connection);
    }

    MMRESULT OpenOutput(const PortInfo& port,
                        std::unique_ptr<OutputConnection>& connection) override {
        snd_seq_addr_t destination{};
        if (!ParseAddress(port.id, destination)) return MMSYSERR_BADDEVICEID;
        std::shared_ptr<AlsaClient> sequencer = Sequencer();
        if (sequencer == nullptr) return MMSYSERR_NOTENABLED;
        return AlsaOutput::Open(std::move(sequencer), destination, connection);
    }

    // The subscribers that write to the destination port; ours left out.
    std::vector<std::string> WritersTo(const PortInfo& destination) override {
        std::vector<std::string> writers;
        snd_seq_addr_t address{};
        if (!ParseAddress(destination.id, address)) return writers;
        std::shared_ptr<AlsaClient> sequencer = Sequencer();
        if (sequencer == nullptr) return writers;
        // Held for the whole walk, including the calls in Describe, which takes no lock itself and
        // relies on this one.
        std::lock_guard lock(sequencer->HandleMutex());
        snd_seq_t* seq = sequencer->Handle();
        snd_seq_query_subscribe_t* query = nullptr;
        // The alloca macros reserve the query in this function's stack frame, so it needs no free
        // and must not outlive the call.
        snd_seq_query_subscribe_alloca(&query);
        snd_seq_query_subscribe_set_root(query, &address);
        snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_WRITE);
        snd_seq_query_subscribe_set_index(query, 0);
        // A query answers for one index at a time, and a negative result means no subscriber is
        // left at that index. The index has to advance for our own client too, or the loop would
        // stay on it.
        while (snd_seq_query_port_subscribers(seq, query) >= 0) {
            const snd_seq_addr_t* writer = snd_seq_query_subscribe_get_addr(query);
            if (writer->client != sequencer->ClientId()) {
                writers.push_back(Describe(seq, *writer));
            }
            snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
        }
        return writers;
    }

    void WatchPorts(std::function<void()> changed) override {
        // The old watch is moved out under the lock and destroyed after it is released. It is gone
        // before a new one is opened, so the two do not report side by side. An empty `changed`
        // therefore just ends the watching.
        std::unique_ptr<AlsaAnnouncements> old;
        {
            std::lock_guard lock(mutex_);
            old = std::move(announcements_);
        }
        old.reset();  // not under mutex_: it waits for the service thread
        if (!changed) return;
        std::shared_ptr<AlsaClient> sequencer = Sequencer();
        if (sequencer == nullptr) return;
        auto watch = AlsaAnnouncements::Open(std::move(sequencer), std::move(changed));
        std::lock_guard lock(mutex_);
        announcements_ = std::move(watch);
    }

private:
    // "client:port name (client:port)", or the numbers alone for a port
    // gone meanwhile.
    static std::string Describe(snd_seq_t* seq, const snd_seq_addr_t& address) {
        // The address fields are unsigned char, which to_string takes as int, so client 128 and
        // port 0 give "128:0". With client name "Synth" and port name "in" the full text is
        // "Synth:in (128:0)".
        const std::string numbers =
            std::to_string(address.client) + ":" + std::to_string(address.port);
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

    // Opened on first use; where there is no sequencer each listing tries
    // again (quietly), so a module loaded later is found.
    std::shared_ptr<AlsaClient> Sequencer() {
        // Held across the open, so two threads arriving first cannot create two clients. Callers
        // receive their own reference and use it after this lock is gone.
        std::lock_guard lock(mutex_);
        if (sequencer_ == nullptr) sequencer_ = AlsaClient::Open(kClientName);
        return sequencer_;
    }

    // Other clients' ports that `offers` accepts, in client:port order.
    std::vector<PortInfo> List(bool (*offers)(unsigned int)) {
        std::vector<PortInfo> ports;
        std::shared_ptr<AlsaClient> sequencer = Sequencer();
        if (sequencer == nullptr) return ports;
        std::lock_guard lock(sequencer->HandleMutex());
        snd_seq_t* seq = sequencer->Handle();
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // Both queries look for the next number above the one stored in the info record, so -1
        // makes the walk start at client 0.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            if (id == kSystemClient || id == sequencer->ClientId()) continue;
            snd_seq_port_info_set_client(port, id);
            // Reset for each client; otherwise the search would go on from the last port number of
            // the client before and miss lower ones.
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq, port) >= 0) {
                if (!offers(snd_seq_port_info_get_capability(port))) continue;
                PortInfo info;
                // The form ParseAddress reads back. Names may repeat between ports, so opening
                // goes by this id and not by the name.
                info.id =
                    std::to_string(id) + ":" + std::to_string(snd_seq_port_info_get_port(port));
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

    // Guards the two pointers below and not the sequencer handle, which has a mutex of its own in
    // the client.
    std::mutex mutex_;
    std::shared_ptr<AlsaClient> sequencer_;
    std::unique_ptr<AlsaAnnouncements> announcements_;
};

}  // namespace

// Creating the backend does not touch ALSA; the sequencer is first opened by a call that needs it.
std::shared_ptr<Backend> MakeAlsaBackend() {
    return std::make_shared<AlsaBackend>();
}

}  // namespace tamrisk::mm
