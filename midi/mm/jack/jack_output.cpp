#include "midi/mm/jack/jack_output.h"

#include <jack/midiport.h>

#include <chrono>
#include <thread>

namespace tamrisk::mm {
namespace {

constexpr std::size_t kRingBytes = 64 * 1024;
// How long Send waits for room when the ring is full before giving up.
constexpr auto kSendPatience = std::chrono::seconds(2);
// How long Open waits for a new connection to show in the graph.
constexpr auto kConnectPatience = std::chrono::seconds(1);

}  // namespace

JackOutput::JackOutput(std::shared_ptr<JackClient> session)
    : session_(std::move(session)), ring_(kRingBytes) {}

MMRESULT JackOutput::Open(std::shared_ptr<JackClient> session, const std::string& destination,
                          std::unique_ptr<OutputConnection>& connection) {
    jack_client_t* client = session->Client();
    jack_port_t* target = jack_port_by_name(client, destination.c_str());
    if (target == nullptr) return MIDIERR_NODEVICE;

    std::unique_ptr<JackOutput> out(new JackOutput(session));
    if (!out->ring_.Valid()) return MMSYSERR_NOMEM;
    out->portName_ = session->ReservePortName("out");
    out->port_ = jack_port_register(client, out->portName_.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                    JackPortIsOutput, 0);
    if (out->port_ == nullptr) return session->Dead() ? MMSYSERR_NODRIVER : MMSYSERR_ERROR;
    if (!session->Attach(out.get())) return MMSYSERR_ALLOCATED;
    out->attached_ = true;
    if (jack_connect(client, jack_port_name(out->port_), destination.c_str()) != 0) {
        return session->Dead() ? MMSYSERR_NODRIVER : MIDIERR_NODEVICE;
    }
    // The server confirms the connection before our copy of the graph shows
    // it; until then Send would take the port for one whose peer has gone.
    const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    while (jack_port_connected(out->port_) == 0 && !session->Dead() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    connection = std::move(out);
    return MMSYSERR_NOERROR;
}

JackOutput::~JackOutput() {
    if (attached_) session_->Detach(this);
    if (port_ != nullptr && !session_->Dead()) {
        session_->Request([port = port_](jack_client_t* client) {
            jack_port_disconnect(client, port);
            jack_port_unregister(client, port);
        });
    }
    if (!portName_.empty()) session_->ReleasePortName(portName_);
}

MMRESULT JackOutput::Health() const {
    if (session_->Dead()) return MMSYSERR_NODRIVER;
    // Our end of the connection is dropped when the destination goes away.
    if (jack_port_connected(port_) == 0) return MIDIERR_NODEVICE;
    return MMSYSERR_NOERROR;
}

MMRESULT JackOutput::Send(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(sendMutex_);
    // A message longer than the ring crosses in several records; the
    // callback writes them out in order as pieces of it.
    const auto deadline = std::chrono::steady_clock::now() + kSendPatience;
    while (count > 0) {
        if (MMRESULT health = Health(); health != MMSYSERR_NOERROR) return health;
        std::size_t piece = std::min(count, ring_.MaxMessage());
        if (ring_.TryPush(bytes, piece)) {
            bytes += piece;
            count -= piece;
            continue;
        }
        // Full: the callback empties it a period at a time.
        if (std::chrono::steady_clock::now() > deadline) return MIDIERR_NOTREADY;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return MMSYSERR_NOERROR;
}

MMRESULT JackOutput::Drain(UINT timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto waitUntil = [&](auto done) {
        while (!done()) {
            if (session_->Dead()) return MMSYSERR_NODRIVER;
            if (std::chrono::steady_clock::now() > deadline) return MIDIERR_STILLPLAYING;
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        return MMSYSERR_NOERROR;
    };
    if (MMRESULT r = waitUntil([this] { return ring_.Empty(); }); r != MMSYSERR_NOERROR) return r;
    // The last bytes sit in our port buffer until the cycle that wrote them
    // has ended; two more starts make sure of that.
    const std::uint64_t cycle = session_->Cycles();
    return waitUntil([&] { return session_->Cycles() >= cycle + 2; });
}

void JackOutput::Process(jack_nframes_t frames) noexcept {
    void* buffer = jack_port_get_buffer(port_, frames);
    jack_midi_clear_buffer(buffer);
    const std::size_t emptyRoom = jack_midi_max_event_size(buffer);
    while (std::size_t left = ring_.FrontRemaining()) {
        const std::size_t room = jack_midi_max_event_size(buffer);
        std::size_t take = left;
        if (left > room) {
            // Keep a message whole when the next, empty buffer takes it;
            // cut only one that never fits. Its rest opens the next cycle.
            if (left <= emptyRoom || room == 0) break;
            take = room;
        }
        jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, take);
        if (event == nullptr) break;
        ring_.ReadFront(event, take);
        session_->NoteHandOver();
        if (take < left) break;
    }
}

}  // namespace tamrisk::mm
