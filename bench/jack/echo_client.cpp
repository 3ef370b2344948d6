/*
 * Moves MIDI messages between JACK's process callback and a normal thread through two lock-free
 * rings, each needing a single writer and a single reader. Incoming events go from Process into
 * fromJack_, and wake_ rouses a thread waiting in Receive; outgoing ones go from Send into
 * toJack_, which Process empties into the output port. Readers peek at a record's length and
 * consume it once all its bytes are there. When the callback answers by itself, fromJack_ stays
 * empty and Receive finds nothing.
 */
#include "bench/jack/echo_client.h"

#include <jack/midiport.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "midi/mm/backends/jack/silence_libjack.h"

namespace tamrisk::bench {
namespace {

constexpr std::size_t kRingBytes = 64 * 1024;
constexpr std::uint8_t kReply[10] = {0xF0, 0x00, 0x2E, 0x51, 0x70, 0x00, 0x00, 0x00, 0x0F, 0xF7};

// Each message in a ring: its length, then its bytes.
using Length = std::uint32_t;

}  // namespace

EchoClient::EchoClient(const std::string& name, bool answerInCallback)
    : answerInCallback_(answerInCallback) {
    tamrisk::mm::SilenceLibjack();
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (client_ == nullptr) {
        error_ = "cannot join the JACK server";
        return;
    }
    // The callback may run as soon as the client is activated and uses rings and ports unchecked,
    // so they are made first.
    fromJack_ = jack_ringbuffer_create(kRingBytes);
    toJack_ = jack_ringbuffer_create(kRingBytes);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &EchoClient::OnProcess, this);
    if (in_ == nullptr || out_ == nullptr || !wake_.Valid() || jack_activate(client_) != 0) {
        error_ = "cannot set up the JACK client";
        // Closing here and clearing client_ makes Ok() false and keeps the destructor from closing
        // again; it still frees the rings.
        jack_client_close(client_);
        client_ = nullptr;
    }
}

EchoClient::~EchoClient() {
    if (client_ != nullptr) {
        // Stops the callback before the rings it uses are freed.
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    if (fromJack_ != nullptr) jack_ringbuffer_free(fromJack_);
    if (toJack_ != nullptr) jack_ringbuffer_free(toJack_);
}

std::string EchoClient::PortName(const char* shortName) const {
    return std::string(jack_get_client_name(client_)) + ":" + shortName;
}

bool EchoClient::ConnectTo(const std::string& input, const std::string& output) {
    return jack_connect(client_, jack_port_name(out_), input.c_str()) == 0 &&
           jack_connect(client_, output.c_str(), jack_port_name(in_)) == 0;
}

int EchoClient::OnProcess(jack_nframes_t frames, void* self) {
    static_cast<EchoClient*>(self)->Process(frames);
    return 0;
}

// Real-time: no allocation, no locks; one write(2) to a non-blocking eventfd.
void EchoClient::Process(jack_nframes_t frames) {
    void* inBuffer = jack_port_get_buffer(in_, frames);
    void* outBuffer = jack_port_get_buffer(out_, frames);
    jack_midi_clear_buffer(outBuffer);
    const std::uint32_t count = jack_midi_get_event_count(inBuffer);
    bool arrived = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, inBuffer, i) != 0) continue;
        if (answerInCallback_) {
            jack_midi_event_write(outBuffer, 0, kReply, sizeof kReply);
            continue;
        }
        const Length length = static_cast<Length>(event.size);
        // The whole record must fit or the message is dropped, so a length is never queued without
        // its bytes: 138 bytes need 142.
        if (jack_ringbuffer_write_space(fromJack_) < sizeof length + length) continue;
        jack_ringbuffer_write(fromJack_, reinterpret_cast<const char*>(&length), sizeof length);
        jack_ringbuffer_write(fromJack_, reinterpret_cast<const char*>(event.buffer), length);
        arrived = true;
    }
    if (arrived) wake_.Signal();
    for (;;) {
        Length length = 0;
        // Peeking leaves the record queued until it is complete and a slot is reserved; without
        // room in this cycle's buffer it waits for a later one.
        if (jack_ringbuffer_peek(toJack_, reinterpret_cast<char*>(&length), sizeof length) !=
                sizeof length ||
            jack_ringbuffer_read_space(toJack_) < sizeof length + length) {
            break;
        }
        jack_midi_data_t* slot = jack_midi_event_reserve(outBuffer, 0, length);
        if (slot == nullptr) break;
        jack_ringbuffer_read_advance(toJack_, sizeof length);
        jack_ringbuffer_read(toJack_, reinterpret_cast<char*>(slot), length);
    }
}

bool EchoClient::Send(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t kMaxMessage = 512;
    const Length length = static_cast<Length>(count);
    // Refuses rather than truncates: kMaxMessage bounds the staging buffer, and a ring without
    // room is left untouched.
    if (count > kMaxMessage || jack_ringbuffer_write_space(toJack_) < sizeof length + count) {
        return false;
    }
    // One write of length and bytes: the callback never sees half a message.
    char staged[sizeof length + kMaxMessage];
    std::memcpy(staged, &length, sizeof length);
    std::memcpy(staged + sizeof length, bytes, count);
    jack_ringbuffer_write(toJack_, staged, sizeof length + count);
    return true;
}

std::size_t EchoClient::Receive(std::uint8_t* bytes, std::size_t room, int timeoutMs) {
    for (;;) {
        Length length = 0;
        if (jack_ringbuffer_peek(fromJack_, reinterpret_cast<char*>(&length), sizeof length) ==
                sizeof length &&
            jack_ringbuffer_read_space(fromJack_) >= sizeof length + length) {
            jack_ringbuffer_read_advance(fromJack_, sizeof length);
            // A longer message is cut and its tail skipped, so the next read starts at a length:
            // 600 bytes into a room of 512 return 512 and discard 88.
            const std::size_t take = length < room ? length : room;
            jack_ringbuffer_read(fromJack_, reinterpret_cast<char*>(bytes), take);
            jack_ringbuffer_read_advance(fromJack_, length - take);
            return take;
        }
        pollfd wake{wake_.Fd(), POLLIN, 0};
        if (poll(&wake, 1, timeoutMs) <= 0) return 0;
        // Cleared before the ring is checked again, so a message queued in between is still found
        // and a later one signals anew. Each wake-up starts the full timeout over.
        wake_.Clear();
    }
}

}  // namespace tamrisk::bench
