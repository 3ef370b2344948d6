/*
 * Plays the peers of the backend under test: clients that echo or feed MIDI from JACK's process
 * callback, and a listener that records what an input hands over. Constructors register ports and
 * set the callback before activating, since cycles may run from then on. A setup step that fails
 * closes the client, leaving client_ null for Ok() to report. Test threads reach the feeder's
 * callback through its ring, and the listener's record under its mutex.
 */
#include "tests/jack/jack_test_clients.h"

#include <unistd.h>

#include <thread>

namespace tamrisk::testing {

PeerClient::PeerClient(const std::string& name) {
    // libjack names a client's socket after the client alone: another test
    // run opening a client of the same name on its own server at the same
    // moment would take it. The process id keeps the names apart.
    const std::string unique = name + "-" + std::to_string(getpid());
    // With these options the open fails, leaving client_ null, rather than starting a server or
    // accepting an altered name.
    jack_status_t status{};
    client_ = jack_client_open(
        unique.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
}

PeerClient::~PeerClient() {
    Fail();
}

void PeerClient::Fail() {
    // The null check lets this run twice: FeederClient's destructor calls it, then PeerClient's
    // does.
    if (client_ != nullptr) jack_client_close(client_);
    client_ = nullptr;
}

std::string PeerClient::AddPort(const std::string& shortName, const char* type,
                                unsigned long flags) {
    jack_port_t* port = jack_port_register(client_, shortName.c_str(), type, flags, 0);
    // The full "client:port" name, or an empty string if registration failed.
    return port != nullptr ? jack_port_name(port) : std::string();
}

EchoClient::EchoClient(const std::string& name, int overrunEvery, int overrunPeriods)
    : PeerClient(name), overrunEvery_(overrunEvery), overrunPeriods_(overrunPeriods) {
    if (client_ == nullptr) return;
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &EchoClient::Process, this);
    if (in_ == nullptr || out_ == nullptr || jack_activate(client_) != 0) Fail();
}

int EchoClient::Process(jack_nframes_t frames, void* self) {
    auto* echo = static_cast<EchoClient*>(self);
    void* in = jack_port_get_buffer(echo->in_, frames);
    void* out = jack_port_get_buffer(echo->out_, frames);
    // A port buffer is not emptied between cycles, so without this old events would go out again.
    jack_midi_clear_buffer(out);
    const std::uint32_t count = jack_midi_get_event_count(in);
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, i) == 0) {
            jack_midi_event_write(out, event.time, event.buffer, event.size);
        }
    }
    // Testing overrunEvery_ first avoids a modulo by zero, and silent cycles are not counted. With
    // 2, the second, fourth and sixth echoing cycles overrun.
    if (count > 0 && echo->overrunEvery_ > 0 && ++echo->echoingCycles_ % echo->overrunEvery_ == 0) {
        // The played fault: a real-time callback must never sleep.
        const auto period = std::chrono::microseconds(std::uint64_t{frames} * 1'000'000 /
                                                      jack_get_sample_rate(echo->client_));
        // 1024 frames at 48000 Hz make 21333 us; 25 periods then sleep about 533 ms.
        std::this_thread::sleep_for(period * echo->overrunPeriods_);
    }
    return 0;
}

FeederClient::FeederClient(const std::string& name) : PeerClient(name) {
    if (client_ == nullptr) return;
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &FeederClient::Process, this);
    if (out_ == nullptr || jack_activate(client_) != 0) Fail();
}

FeederClient::~FeederClient() {
    Fail();
}

bool FeederClient::Queue(const std::vector<std::uint8_t>& message) {
    return ring_.TryPush(message.data(), message.size());
}

bool FeederClient::WaitSent(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // An empty ring means the messages were taken into a port buffer, not that a peer has received
    // them.
    while (!ring_.Empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int FeederClient::Process(jack_nframes_t frames, void* self) {
    auto* feeder = static_cast<FeederClient*>(self);
    void* out = jack_port_get_buffer(feeder->out_, frames);
    jack_midi_clear_buffer(out);
    jack_nframes_t time = 0;
    while (std::size_t left = feeder->ring_.FrontRemaining()) {
        jack_midi_data_t* event = jack_midi_event_reserve(out, time, left);
        // No room left this cycle: the message has not been read, so it stays at the front for the
        // next one.
        if (event == nullptr) break;
        feeder->ring_.ReadFront(event, left);
        // Event times may not go backwards or reach the cycle's length. With 4 frames, five
        // messages get 0, 1, 2, 3, 3.
        if (time + 1 < frames) ++time;
    }
    return 0;
}

void RecordingListener::OnMidiBytes(const std::uint8_t* bytes, std::size_t count) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(bytes, bytes + count);
    total_ += count;
    arrived_.notify_all();
}

bool RecordingListener::WaitForBytes(std::size_t total, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The total counts from construction, so a third 10-byte reply is awaited with 30. Bytes
    // already in satisfy it at once.
    return arrived_.wait_for(lock, timeout, [&] { return total_ >= total; });
}

std::vector<std::vector<std::uint8_t>> RecordingListener::Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::uint8_t> RecordingListener::Bytes() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> all;
    for (const auto& call : calls_) all.insert(all.end(), call.begin(), call.end());
    return all;
}

}  // namespace tamrisk::testing
