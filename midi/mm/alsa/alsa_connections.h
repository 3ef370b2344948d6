// Opened ALSA ports: each has a port of our own subscribed to the other
// client's port.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <memory>
#include <vector>

#include "midi/mm/alsa/alsa_client.h"
#include "midi/mm/alsa/seq_event_decoder.h"
#include "midi/mm/midi_backend.h"

namespace tamrisk::mm {

// The sink base is private, so outside code sees just a connection, while Open can still register
// the object for events.
class AlsaInput final : public InputConnection, private AlsaEventSink {
public:
    static MMRESULT Open(std::shared_ptr<AlsaClient> sequencer, snd_seq_addr_t source,
                         InputListener& listener, std::unique_ptr<InputConnection>& connection);
    ~AlsaInput() override;
    MMRESULT Start() override;
    void Stop() override;

private:
    AlsaInput(std::shared_ptr<AlsaClient> sequencer, InputListener& listener);
    void OnEvent(const snd_seq_event_t& event) override;

    std::shared_ptr<AlsaClient> sequencer_;
    // Held by reference, so the listener has to outlive this connection.
    InputListener& listener_;
    SeqEventDecoder decoder_;
    std::vector<std::uint8_t> bytes_;
    snd_seq_addr_t source_{};
    // Negative until a port of our own exists, as ALSA numbers ports from 0.
    int port_ = -1;
    bool subscribed_ = false;
    // Atomic so that one thread can switch delivery on or off while the service thread is in
    // OnEvent.
    std::atomic<bool> started_{false};
};

class AlsaOutput final : public OutputConnection {
public:
    static MMRESULT Open(std::shared_ptr<AlsaClient> sequencer, snd_seq_addr_t destination,
                         std::unique_ptr<OutputConnection>& connection);
    ~AlsaOutput() override;
    MMRESULT Send(const std::uint8_t* bytes, std::size_t count) override;
    MMRESULT Drain(UINT timeoutMs) override;

private:
    explicit AlsaOutput(std::shared_ptr<AlsaClient> sequencer);
    MMRESULT Output(snd_seq_event_t& event);  // with the handle mutex held

    // A shared reference keeps the client and its handle alive for as long as this output exists.
    std::shared_ptr<AlsaClient> sequencer_;
    // A plain alsa-lib object, which has to be released with snd_midi_event_free.
    snd_midi_event_t* encoder_ = nullptr;
    snd_seq_addr_t destination_{};
    int port_ = -1;
    bool subscribed_ = false;
};

}  // namespace tamrisk::mm
