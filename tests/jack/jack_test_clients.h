// Small JACK clients written straight on libjack, to stand on the other
// side of the backend's ports.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "midi/mm/backends/jack/midi_message_ring.h"
#include "midi/mm/midi_backend.h"

namespace tamrisk::testing {

// A client with ports of the given kinds and no processing.
class PeerClient {
public:
    explicit PeerClient(const std::string& name);
    ~PeerClient();
    bool Ok() const { return client_ != nullptr; }
    std::string AddPort(const std::string& shortName, const char* type, unsigned long flags);
    // JACK connects only ports of active clients.
    bool Activate() { return jack_activate(client_) == 0; }
    jack_client_t* Client() const { return client_; }

protected:
    void Fail();  // closes, so Ok() says false
    jack_client_t* client_ = nullptr;
};

// Copies every event from "in" to "out" in the same cycle and keeps a copy
// of what it saw. With `overrunEvery` > 0 it then overruns every that many
// cycles in which it echoed, by `overrunPeriods` periods: an xrun.
class EchoClient : public PeerClient {
public:
    explicit EchoClient(const std::string& name, int overrunEvery = 0, int overrunPeriods = 0);
    std::string InPort() const { return jack_port_name(in_); }
    std::string OutPort() const { return jack_port_name(out_); }

private:
    static int Process(jack_nframes_t frames, void* self);
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    int overrunEvery_;
    int overrunPeriods_;
    int echoingCycles_ = 0;
};

// Emits queued messages from its "out" port, one event each, in order.
class FeederClient : public PeerClient {
public:
    explicit FeederClient(const std::string& name);
    // Closes the client before the ring its process callback reads goes.
    ~FeederClient();
    std::string OutPort() const { return jack_port_name(out_); }
    bool Queue(const std::vector<std::uint8_t>& message);
    bool WaitSent(std::chrono::milliseconds timeout);

private:
    static int Process(jack_nframes_t frames, void* self);
    jack_port_t* out_ = nullptr;
    mm::MidiMessageRing ring_{1 << 16};
};

// What an open input hands over: each call kept separately.
class RecordingListener : public mm::InputListener {
public:
    void OnMidiBytes(const std::uint8_t* bytes, std::size_t count) override;
    // Waits until `total` bytes have come in; false on time-out.
    bool WaitForBytes(std::size_t total, std::chrono::milliseconds timeout);
    std::vector<std::vector<std::uint8_t>> Calls();
    std::vector<std::uint8_t> Bytes();

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::vector<std::uint8_t>> calls_;
    std::size_t total_ = 0;
};

}  // namespace tamrisk::testing
