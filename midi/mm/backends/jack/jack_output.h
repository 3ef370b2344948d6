// An output to another client's MIDI input port: Send queues the message
// in a ring; the process callback writes it out as MIDI events.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/mm/backends/jack/jack_client.h"
#include "midi/mm/backends/jack/midi_message_ring.h"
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

    // Messages handed over again after a late cycle (see Process).
    std::uint64_t HandedAgain() const { return handedAgain_.load(std::memory_order_relaxed); }
    // Resends left out as copies of a message handed over with them.
    // Over every output this process has had.
    static std::uint64_t HandedAgainInProcess();
    std::uint64_t CopiesLeftOut() const { return copiesLeftOut_.load(std::memory_order_relaxed); }

private:
    explicit JackOutput(std::shared_ptr<JackClient> session);
    void Process(jack_nframes_t frames) noexcept override;
    bool IsOutput() const noexcept override { return true; }
    MMRESULT Health() const;
    // Traces the hand-overs made again since the last call (sending thread).
    void TraceHandedAgain();

    std::shared_ptr<JackClient> session_;
    MidiMessageRing ring_;
    std::mutex sendMutex_;  // one writer for the ring
    std::string portName_;
    jack_port_t* port_ = nullptr;
    bool attached_ = false;

    std::atomic<std::uint64_t> handedAgain_{0};
    std::atomic<std::uint64_t> copiesLeftOut_{0};
    // Sending thread: the latest message sent, and the hand-overs again
    // already traced.
    std::vector<std::uint8_t> sent_;
    std::uint64_t tracedAgain_ = 0;
    std::uint64_t tracedCopies_ = 0;
    // Process thread: the record being handed over, and a copy of the latest
    // message handed over whole (its length 0 when there is none).
    bool inRecord_ = false;
    bool recordWhole_ = false;
    bool recordSplit_ = false;
    std::vector<std::uint8_t> last_;
    std::size_t lastBytes_ = 0;
};

}  // namespace tamrisk::mm
