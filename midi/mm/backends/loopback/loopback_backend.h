// An in-process MIDI service with one input and one output port, wired to a
// scriptable device: what is sent to the output reaches the device at once,
// on the sending thread; what the device (or a test) queues for the input
// arrives at its due time from the backend's own worker thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "midi/mm/midi_backend.h"
#include "midi/mm/port_change_hook.h"

namespace tamrisk::mm {

// Where the device's answers go: raw bytes for the loopback input, delivered
// as they are (whole messages, pieces of one, garbage) in order of due time,
// equal times in the order queued. Bytes due while the input is not open
// and started are lost, as on a cable nobody listens to.
class LoopbackReplies {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~LoopbackReplies() = default;
    virtual void SendAt(Clock::time_point due, const std::uint8_t* bytes, std::size_t count) = 0;
    void SendAfter(Clock::duration delay, const std::uint8_t* bytes, std::size_t count) {
        SendAt(Clock::now() + delay, bytes, count);
    }
    void Send(const std::uint8_t* bytes, std::size_t count) { SendAt(Clock::now(), bytes, count); }
};

// The far end of the loopback ports.
class LoopbackDevice {
public:
    virtual ~LoopbackDevice() = default;
    // One message that the output took, in order, on the sending thread
    // (inside midiOutLongMsg). It must not call the MIDI layer; answers go to
    // `replies`, which may also be kept and used later from any thread while
    // the backend lives.
    virtual void OnMessage(const std::uint8_t* bytes, std::size_t count,
                           LoopbackReplies& replies) = 0;
};

class LoopbackBackend final : public Backend, public LoopbackReplies {
public:
    static constexpr const char* kInputName = "Loopback Device In";
    static constexpr const char* kOutputName = "Loopback Device Out";  // a hardware port

    explicit LoopbackBackend(std::shared_ptr<LoopbackDevice> device = nullptr);
    ~LoopbackBackend() override;
    LoopbackBackend(const LoopbackBackend&) = delete;
    LoopbackBackend& operator=(const LoopbackBackend&) = delete;

    void SetDevice(std::shared_ptr<LoopbackDevice> device);

    // Injects raw bytes into the input (LoopbackReplies).
    void SendAt(Clock::time_point due, const std::uint8_t* bytes, std::size_t count) override;
    // Forgets every queued reply that is not yet due.
    void CancelPending();
    // Waits until every reply queued so far has been delivered or lost;
    // false when `timeout` passed first.
    bool WaitUntilDelivered(std::chrono::milliseconds timeout);

    // The next `count` sends fail with `code` and never reach the device.
    void FailSends(MMRESULT code, unsigned count = 1);
    // While unavailable the service lists no ports and opens fail with
    // MMSYSERR_NODRIVER, as a service that is not running. A change is
    // announced to a watcher, on the calling thread.
    void SetAvailable(bool available);

    // Sends that reached the device.
    std::size_t SentCount() const;
    // Keeps a copy of every message the device got (off by default: a long
    // download would hold all of it).
    void KeepSent(bool keep);
    std::vector<std::vector<std::uint8_t>> Sent() const;

    bool InputOpen() const;
    bool OutputOpen() const;

    // Backend
    const char* Name() const override { return "Loopback"; }
    std::vector<PortInfo> ListInputs() override;
    std::vector<PortInfo> ListOutputs() override;
    MMRESULT OpenInput(const PortInfo& port, InputListener& listener,
                       std::unique_ptr<InputConnection>& connection) override;
    MMRESULT OpenOutput(const PortInfo& port,
                        std::unique_ptr<OutputConnection>& connection) override;
    void WatchPorts(std::function<void()> changed) override { hook_.Set(std::move(changed)); }

    struct State;  // shared with the connections, which may outlive the backend

private:
    std::shared_ptr<State> state_;
    std::thread worker_;
    PortChangeHook hook_;
};

}  // namespace tamrisk::mm
