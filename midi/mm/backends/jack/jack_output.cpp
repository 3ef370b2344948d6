#include "midi/mm/backends/jack/jack_output.h"

#include <jack/midiport.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk::mm {
namespace {

std::atomic<std::uint64_t> g_handedAgainInProcess{0};

constexpr std::size_t kRingBytes = 64 * 1024;
// How long Send waits for room when the ring is full before giving up.
constexpr auto kSendPatience = std::chrono::seconds(2);
// How long Open waits for a new connection to show in the graph.
constexpr auto kConnectPatience = std::chrono::seconds(1);
// Each record opens with one of these: whether it holds a whole message.
constexpr std::uint8_t kWhole = 0;
constexpr std::uint8_t kPiece = 1;
// The longest message kept to be handed over again; every frame of the
// dialogue is far shorter.
constexpr std::size_t kKeptBytes = 512;

}  // namespace

JackOutput::JackOutput(std::shared_ptr<JackClient> session)
    : session_(std::move(session)), ring_(kRingBytes), last_(kKeptBytes) {}

MMRESULT JackOutput::Open(std::shared_ptr<JackClient> session, const std::string& destination,
                          std::unique_ptr<OutputConnection>& connection) {
    jack_client_t* client = session->Client();
    jack_port_t* target = jack_port_by_name(client, destination.c_str());
    if (target == nullptr) return MIDIERR_NODEVICE;

    std::unique_ptr<JackOutput> out(new JackOutput(session));
    if (!out->ring_.Valid()) return MMSYSERR_NOMEM;
    out->portName_ = session->ReservePortName("out");
    out->port_ = session->RegisterPort(out->portName_, JackPortIsOutput);
    if (out->port_ == nullptr) return Refused(*session, MMSYSERR_ERROR);
    if (!session->Attach(out.get())) return MMSYSERR_ALLOCATED;
    out->attached_ = true;
    if (!session->Connect(jack_port_name(out->port_), destination)) {
        return Refused(*session, MIDIERR_NODEVICE);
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
    TraceHandedAgain();
    if (port_ != nullptr) session_->UnregisterPort(port_);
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
    TraceHandedAgain();
    sent_.assign(bytes, bytes + count);
    // A message longer than the ring crosses in several records; the
    // callback writes them out in order as pieces of it.
    const std::size_t room = ring_.MaxMessage() - 1;
    const std::uint8_t tag = count <= room ? kWhole : kPiece;
    std::vector<std::uint8_t> record;
    const auto deadline = std::chrono::steady_clock::now() + kSendPatience;
    while (count > 0) {
        if (MMRESULT health = Health(); health != MMSYSERR_NOERROR) return health;
        std::size_t piece = std::min(count, room);
        record.assign(1, tag);
        record.insert(record.end(), bytes, bytes + piece);
        if (ring_.TryPush(record.data(), record.size())) {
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

std::uint64_t JackOutput::HandedAgainInProcess() {
    return g_handedAgainInProcess.load(std::memory_order_relaxed);
}

void JackOutput::TraceHandedAgain() {
    const std::uint64_t copies = copiesLeftOut_.load(std::memory_order_relaxed);
    if (copies != tracedCopies_) {
        tracedCopies_ = copies;
        DebugTrace(trace_texts::kJackResendLeftOut);
        TraceHexDump(sent_.data(), sent_.size());
    }
    const std::uint64_t again = handedAgain_.load(std::memory_order_relaxed);
    if (again == tracedAgain_) return;
    tracedAgain_ = again;
    DebugTrace(trace_texts::kJackHandedAgain);
    TraceHexDump(sent_.data(), sent_.size());
}

namespace {

std::uint64_t Fingerprint(const std::uint8_t* bytes, std::size_t count) noexcept {
    std::uint64_t print = 14695981039346656037ull;  // FNV-1a
    for (std::size_t i = 0; i < count; ++i) {
        print ^= bytes[i];
        print *= 1099511628211ull;
    }
    return print == 0 ? 1 : print;
}

}  // namespace

// The guard holds hand-overs back in the quiet after a late cycle, and says
// when our last message goes again as it was (a peer that got it already
// answers it again: a block received twice is stored twice, the same). A
// message sent since goes instead. A resend queued while its first copy
// waited in the quiet goes out once, with it.
void JackOutput::Process(jack_nframes_t frames) noexcept {
    void* buffer = jack_port_get_buffer(port_, frames);
    jack_midi_clear_buffer(buffer);
    LateCycleGuard& guard = session_->Guard();
    if (guard.HoldBack()) return;
    if (lastBytes_ > 0 && ring_.Empty() && guard.HandOverAgainDue()) {
        jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, lastBytes_);
        if (event != nullptr) {
            std::memcpy(event, last_.data(), lastBytes_);
            guard.NoteHandedOver(Fingerprint(last_.data(), lastBytes_));
            handedAgain_.fetch_add(1, std::memory_order_relaxed);
            g_handedAgainInProcess.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    const std::size_t emptyRoom = jack_midi_max_event_size(buffer);
    while (std::size_t left = ring_.FrontRemaining()) {
        if (!inRecord_) {
            std::uint8_t tag = kPiece;
            ring_.ReadFront(&tag, 1);
            inRecord_ = true;
            recordWhole_ = tag == kWhole;
            recordSplit_ = false;
            if (--left == 0) {
                inRecord_ = false;
                continue;
            }
        }
        const std::size_t room = jack_midi_max_event_size(buffer);
        if (recordWhole_ && !recordSplit_ && left <= last_.size()) {
            // Kept whole, to go again as it was; a copy of the message just
            // handed over is left out.
            if (left > room) break;  // it opens the next cycle
            ring_.ReadFront(last_.data(), left);
            inRecord_ = false;
            lastBytes_ = 0;
            const std::uint64_t print = Fingerprint(last_.data(), left);
            if (guard.IsCopy(print)) {
                lastBytes_ = left;
                copiesLeftOut_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, left);
            if (event == nullptr) continue;  // refused though it fits: lost, as on a cable
            std::memcpy(event, last_.data(), left);
            lastBytes_ = left;
            guard.NoteHandedOver(print);
            continue;
        }
        lastBytes_ = 0;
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
        guard.NoteHandedOver(0);
        if (take < left) {
            recordSplit_ = true;
            break;
        }
        inRecord_ = false;
    }
}

}  // namespace tamrisk::mm
