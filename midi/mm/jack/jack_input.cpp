/*
 * Carries MIDI events from a connected JACK port to a listener, crossing from the real-time
 * process callback to an ordinary thread. Process puts the late-cycle guard's verdict in a tag
 * byte ahead of each event, queues the record in a ring and signals an event; Deliver, on the
 * reader thread, sleeps until then, drops what the tag condemns and hands on the rest. Both ends
 * check started_, which Start and Stop change under the delivery lock.
 */
#include "midi/mm/jack/jack_input.h"

#include <jack/midiport.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/debug_trace.h"

namespace tamrisk::mm {
namespace {
constexpr std::size_t kRingBytes = 64 * 1024;
// Values of the tag byte; Deliver passes on only records tagged kFresh.
constexpr std::uint8_t kFresh = 0;
constexpr std::uint8_t kReadAgain = 1;
constexpr std::uint8_t kInQuiet = 2;
}  // namespace

JackInput::JackInput(std::shared_ptr<JackClient> session, InputListener& listener)
    : session_(std::move(session)), listener_(listener), ring_(kRingBytes) {}

MMRESULT JackInput::Open(std::shared_ptr<JackClient> session, const std::string& source,
                         InputListener& listener, std::unique_ptr<InputConnection>& connection) {
    jack_client_t* client = session->Client();
    if (jack_port_by_name(client, source.c_str()) == nullptr) return MIDIERR_NODEVICE;

    // From here an early return destroys `in`, and the destructor undoes just the steps already
    // taken.
    std::unique_ptr<JackInput> in(new JackInput(session, listener));
    if (!in->ring_.Valid()) return MMSYSERR_NOMEM;
    in->message_.resize(in->ring_.MaxMessage());
    in->scratch_.resize(in->ring_.MaxMessage());
    if (!in->wake_.Valid()) return MMSYSERR_NOMEM;
    // Started only once the buffers have their final size, since Deliver pops into message_ at
    // once.
    in->reader_ = std::thread([raw = in.get()] { raw->Deliver(); });

    in->portName_ = session->ReservePortName("in");
    in->port_ = session->RegisterPort(in->portName_, JackPortIsInput);
    if (in->port_ == nullptr) return Refused(*session, MMSYSERR_ERROR);
    if (!session->Attach(in.get())) return MMSYSERR_ALLOCATED;
    in->attached_ = true;
    if (!session->Connect(source, jack_port_name(in->port_))) {
        return Refused(*session, MIDIERR_NODEVICE);
    }
    connection = std::move(in);
    return MMSYSERR_NOERROR;
}

// Detaching comes first: after it the callback can no longer push to the ring, signal wake_ or use
// port_, so the reader and then the port can go.
JackInput::~JackInput() {
    if (attached_) session_->Detach(this);
    if (reader_.joinable()) {
        // Set before the signal, so that the reader finds it when poll returns.
        quit_.store(true);
        wake_.Signal();
        reader_.join();
    }
    if (port_ != nullptr) session_->UnregisterPort(port_);
    if (!portName_.empty()) session_->ReleasePortName(portName_);
}

MMRESULT JackInput::Start() {
    if (session_->Dead()) return MMSYSERR_NODRIVER;
    auto lock = delivery_.ForChange();
    started_.store(true, std::memory_order_release);
    return MMSYSERR_NOERROR;
}

void JackInput::Stop() {
    // Waits for a delivery in progress, unless the listener stops us.
    auto lock = delivery_.ForChange();
    started_.store(false, std::memory_order_release);
}

// Each cycle's events go to the reader tagged with the guard's verdict, so
// that what it drops is traced off the real-time thread.
void JackInput::Process(jack_nframes_t frames) noexcept {
    if (!started_.load(std::memory_order_acquire)) return;
    void* buffer = jack_port_get_buffer(port_, frames);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    LateCycleGuard& guard = session_->Guard();
    if (count == 0) {
        guard.NothingRead(read_);
        return;
    }

    // One print covers the whole cycle, so the same bytes at other frame times give a different
    // one. The products wrap modulo 2^64.
    std::uint64_t print = 14695981039346656037ull;  // FNV-1a over times, sizes and bytes
    auto mix = [&print](std::uint64_t value) {
        print ^= value;
        print *= 1099511628211ull;
    };
    mix(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        mix(event.time);
        mix(event.size);
        for (std::size_t b = 0; b < event.size; ++b) mix(event.buffer[b]);
    }
    const ReadVerdict verdict = guard.Judge(read_, print == 0 ? 1 : print);
    // The cycle's events share one verdict, so they are passed on or dropped together.
    const std::uint8_t tag = verdict == ReadVerdict::inQuiet     ? kInQuiet
                             : verdict == ReadVerdict::readAgain ? kReadAgain
                                                                 : kFresh;

    bool copied = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        // One tag byte ahead of the bytes: the reader traces what is dropped.
        if (event.size + 1 > scratch_.size()) {
            overruns_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        scratch_[0] = tag;
        std::memcpy(scratch_.data() + 1, event.buffer, event.size);
        if (ring_.TryPush(scratch_.data(), event.size + 1)) {
            copied = true;
        } else {
            overruns_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // One wake-up per cycle with input (safe here, see WakeEvent). The
    // reader sleeps in poll() meanwhile, so an echo costs one wake-up and no
    // polling interval.
    if (copied) wake_.Signal();
}

void JackInput::Deliver() {
    delivery_.BindToThisThread();
    pollfd wake{wake_.Fd(), POLLIN, 0};
    while (!quit_.load()) {
        if (poll(&wake, 1, -1) < 0) {
            if (errno == EINTR) continue;
            // Nothing more can be heard: say so once, rather than spin.
            DebugTrace(std::string("JACK input: the reader cannot go on: ") + std::strerror(errno));
            listener_.OnInputFailed(MMSYSERR_ERROR);
            return;
        }
        // Cleared before the ring is emptied: a record pushed meanwhile signals again and the next
        // poll returns at once. Clearing afterwards could lose that signal and leave the record
        // waiting.
        wake_.Clear();
        while (!quit_.load()) {
            const std::size_t length = ring_.Pop(message_.data(), message_.size());
            // Process queues at least the tag byte, so a length of 0 is never one of its records.
            if (length == 0 && ring_.Empty()) break;
            if (length == 0) continue;
            auto lock = delivery_.ForDelivery();
            // Checked under the lock, so records still queued when Stop returns are discarded
            // while the input stays stopped.
            if (!started_.load(std::memory_order_acquire)) continue;
            if (message_[0] == kReadAgain) {
                readAgain_.fetch_add(1, std::memory_order_relaxed);
                DebugTrace("JACK input: an event read again after a late cycle, dropped:");
                TraceHexDump(message_.data() + 1, length - 1);
                continue;
            }
            if (message_[0] == kInQuiet) {
                readInQuiet_.fetch_add(1, std::memory_order_relaxed);
                DebugTrace("JACK input: an event read in the quiet after a late cycle, dropped:");
                TraceHexDump(message_.data() + 1, length - 1);
                continue;
            }
            // Without the tag: a record of 4 bytes reaches the listener as 3.
            listener_.OnMidiBytes(message_.data() + 1, length - 1);
        }
    }
}

}  // namespace tamrisk::mm
