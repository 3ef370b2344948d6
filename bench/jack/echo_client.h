// The two ends of the bare echo round trip, minimal libjack clients with
// nothing of the MIDI layer or the protocol: what the transport itself costs.
#pragma once

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "midi/mm/wake_event.h"

namespace tamrisk::bench {

// A JACK client with one MIDI input and one output. Its process callback
// copies what arrives into a ring and wakes a normal thread through an
// eventfd, and writes out what that thread left in a second ring: the same
// hand-off as the MIDI layer's JACK input and output.
class EchoClient {
public:
    // `answerInCallback`: the callback itself answers each message with a
    // 10-byte reply in the same cycle, no thread involved.
    EchoClient(const std::string& name, bool answerInCallback);
    ~EchoClient();
    EchoClient(const EchoClient&) = delete;
    EchoClient& operator=(const EchoClient&) = delete;

    bool Ok() const { return client_ != nullptr; }
    const std::string& Error() const { return error_; }
    std::string PortName(const char* shortName) const;
    // Connects our output to `input` and `output` to our input.
    bool ConnectTo(const std::string& input, const std::string& output);

    // From a normal thread: queue one message for the next cycle.
    bool Send(const std::uint8_t* bytes, std::size_t count);
    // From a normal thread: waits until a message has arrived, copies it
    // and returns its length; 0 after `timeoutMs` without one.
    std::size_t Receive(std::uint8_t* bytes, std::size_t room, int timeoutMs);

private:
    static int OnProcess(jack_nframes_t frames, void* self);
    void Process(jack_nframes_t frames);

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_ringbuffer_t* fromJack_ = nullptr;
    jack_ringbuffer_t* toJack_ = nullptr;
    tamrisk::mm::WakeEvent wake_;
    bool answerInCallback_;
    std::string error_;
};

}  // namespace tamrisk::bench
