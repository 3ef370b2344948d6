// An output to another client's port: a port of our own subscribed to it;
// Send writes the message straight to the sequencer, not through a queue.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>

#include "midi/mm/backends/alsa/alsa_client.h"
#include "midi/mm/midi_backend.h"

namespace tamrisk::mm {

class AlsaOutput final : public OutputConnection {
public:
    // Creates our port and subscribes `destination` to it.
    static MMRESULT Open(std::shared_ptr<AlsaClient> sequencer, snd_seq_addr_t destination,
                         std::unique_ptr<OutputConnection>& connection);
    ~AlsaOutput() override;
    MMRESULT Send(const std::uint8_t* bytes, std::size_t count) override;
    MMRESULT Drain(UINT timeoutMs) override;

private:
    explicit AlsaOutput(std::shared_ptr<AlsaClient> sequencer);
    MMRESULT Output(snd_seq_event_t& event);  // with the handle mutex held

    std::shared_ptr<AlsaClient> sequencer_;
    snd_midi_event_t* encoder_ = nullptr;
    snd_seq_addr_t destination_{};
    int port_ = -1;
    bool subscribed_ = false;
};

}  // namespace tamrisk::mm
