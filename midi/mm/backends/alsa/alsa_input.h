// An input from another client's port: a port of our own subscribed to it,
// whose events the client's service thread hands over as MIDI bytes.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <memory>
#include <vector>

#include "midi/mm/backends/alsa/alsa_client.h"
#include "midi/mm/backends/alsa/seq_event_decoder.h"
#include "midi/mm/midi_backend.h"

namespace tamrisk::mm {

class AlsaInput final : public InputConnection, private AlsaEventSink {
public:
    // Creates our port and subscribes it to `source`.
    static MMRESULT Open(std::shared_ptr<AlsaClient> sequencer, snd_seq_addr_t source,
                         InputListener& listener, std::unique_ptr<InputConnection>& connection);
    ~AlsaInput() override;
    MMRESULT Start() override;
    void Stop() override;

private:
    AlsaInput(std::shared_ptr<AlsaClient> sequencer, InputListener& listener);
    void OnEvent(const snd_seq_event_t& event) override;
    void OnServiceFailed() override { listener_.OnInputFailed(MMSYSERR_NODRIVER); }

    std::shared_ptr<AlsaClient> sequencer_;
    InputListener& listener_;
    SeqEventDecoder decoder_;
    std::vector<std::uint8_t> bytes_;
    snd_seq_addr_t source_{};
    int port_ = -1;
    bool subscribed_ = false;
    std::atomic<bool> started_{false};
};

}  // namespace tamrisk::mm
