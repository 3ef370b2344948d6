// An input from another client's MIDI output port. The process callback
// copies each event into a ring and wakes a normal thread, which hands the
// bytes to the listener; events the guard holds for a verdict wait in that
// thread until the verdict follows in the ring.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/mm/backends/jack/jack_client.h"
#include "midi/mm/backends/jack/midi_message_ring.h"
#include "midi/mm/delivery_lock.h"
#include "midi/mm/midi_backend.h"
#include "midi/mm/wake_event.h"

namespace tamrisk::mm {

class JackInput final : public InputConnection, private JackEndpoint {
public:
    // Registers our port and connects `source` to it.
    static MMRESULT Open(std::shared_ptr<JackClient> session, const std::string& source,
                         InputListener& listener, std::unique_ptr<InputConnection>& connection);
    ~JackInput() override;

    MMRESULT Start() override;
    void Stop() override;

    // Events lost because the ring was full (the reader fell far behind).
    std::uint64_t Overruns() const { return overruns_.load(std::memory_order_relaxed); }
    // Events dropped as a late peer's buffer read again, or as read in the
    // quiet after a late cycle (see LateCycleGuard).
    std::uint64_t ReadAgain() const { return readAgain_.load(std::memory_order_relaxed); }
    std::uint64_t ReadInQuiet() const { return readInQuiet_.load(std::memory_order_relaxed); }
    // Both kinds, over every input this process has had.
    static std::uint64_t DroppedInProcess();

private:
    JackInput(std::shared_ptr<JackClient> session, InputListener& listener);
    void Process(jack_nframes_t frames) noexcept override;
    bool IsOutput() const noexcept override { return false; }
    void PushVerdict(std::uint8_t verdict) noexcept;
    void Deliver();

    std::shared_ptr<JackClient> session_;
    InputListener& listener_;
    MidiMessageRing ring_;
    WakeEvent wake_;  // signalled by the callback after copying events
    std::string portName_;
    jack_port_t* port_ = nullptr;
    bool attached_ = false;

    std::atomic<bool> started_{false};
    std::atomic<bool> quit_{false};
    std::atomic<std::uint64_t> overruns_{0};
    std::atomic<std::uint64_t> readAgain_{0};
    std::atomic<std::uint64_t> readInQuiet_{0};
    // Process thread only.
    std::vector<std::uint8_t> scratch_;
    LateCycleGuard::Reader read_;  // what the guard remembers of our reads
    DeliveryLock delivery_;        // held by reader_ around each call of the listener
    // Reader thread only.
    std::vector<std::uint8_t> message_;
    std::vector<std::vector<std::uint8_t>> held_;  // events waiting for the guard's verdict
    std::thread reader_;
};

}  // namespace tamrisk::mm
