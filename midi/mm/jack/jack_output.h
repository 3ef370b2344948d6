// An output to another client's MIDI input port: Send queues the message
// in a ring; the process callback writes it out as MIDI events.
#pragma once

#include <jack/jack.h>

#include <memory>
#include <mutex>
#include <string>

#include "midi/mm/jack/jack_client.h"
#include "midi/mm/jack/midi_message_ring.h"
#include "midi/mm/midi_backend.h"

namespace tamrisk::mm {

class JackOutput final : public OutputConnection, private JackEndpoint {
public:
    // Registers our port and connects it to `destination`.
    static MMRESULT Open(std::shared_ptr<JackClient> session, const std::string& destination,
                         std::unique_ptr<OutputConnection>& connection);
    ~JackOutput() override;

    MMRESULT Send(const std::uint8_t* bytes, std::size_t count) override;
    MMRESULT Drain(UINT timeoutMs) override;

private:
    explicit JackOutput(std::shared_ptr<JackClient> session);
    void Process(jack_nframes_t frames) noexcept override;
    bool IsOutput() const noexcept override { return true; }
    MMRESULT Health() const;

    std::shared_ptr<JackClient> session_;
    MidiMessageRing ring_;
    std::mutex sendMutex_;  // one writer for the ring
    std::string portName_;
    jack_port_t* port_ = nullptr;
    bool attached_ = false;
};

}  // namespace tamrisk::mm
