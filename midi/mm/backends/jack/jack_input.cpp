/*
 * Carries MIDI from a JACK port to the listener across two threads. On the real-time side, Process
 * has the guard judge a cycle's events as a whole, puts a tag byte ahead of each event and pushes
 * it into the ring. On the reader thread, Deliver pops those records and, by the tag, hands the
 * bytes on, keeps them for a later verdict, or traces and counts them as dropped. The ring, the
 * wake event and the started flag are what the two sides share. Open must size the buffers before
 * either side runs, and the destructor detaches the callback before it stops the reader.
 */
#include "midi/mm/backends/jack/jack_input.h"

#include <jack/midiport.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk::mm {
namespace {

std::atomic<std::uint64_t> g_droppedInProcess{0};
constexpr std::size_t kRingBytes = 64 * 1024;
// First byte of each ring record. Values 0 to 3 stand ahead of an event's bytes; 4 and 5 are whole
// one-byte records that settle the events held so far.
constexpr std::uint8_t kFresh = 0;
constexpr std::uint8_t kReadAgain = 1;
constexpr std::uint8_t kInQuiet = 2;
constexpr std::uint8_t kHeld = 3;  // kept by the reader until a verdict follows
constexpr std::uint8_t kHeldPass = 4;
constexpr std::uint8_t kHeldDrop = 5;
}  // namespace

JackInput::JackInput(std::shared_ptr<JackClient> session, InputListener& listener)
    : session_(std::move(session)), listener_(listener), ring_(kRingBytes) {}

// Each early return destroys the half-built input, and the destructor undoes just the steps that
// were reached. The listener hears nothing until Start, even once the ports are connected.
MMRESULT JackInput::Open(std::shared_ptr<JackClient> session, const std::string& source,
                         InputListener& listener, std::unique_ptr<InputConnection>& connection) {
    jack_client_t* client = session->Client();
    if (jack_port_by_name(client, source.c_str()) == nullptr) return MIDIERR_NODEVICE;

    std::unique_ptr<JackInput> in(new JackInput(session, listener));
    if (!in->ring_.Valid()) return MMSYSERR_NOMEM;
    // Sized here, before the reader and the callback exist, so that neither has to grow them
    // later; the callback must not allocate.
    in->message_.resize(in->ring_.MaxMessage());
    in->scratch_.resize(in->ring_.MaxMessage());
    if (!in->wake_.Valid()) return MMSYSERR_NOMEM;
    in->reader_ = std::thread([raw = in.get()] { raw->Deliver(); });

    in->portName_ = session->ReservePortName("in");
    in->port_ = session->RegisterPort(in->portName_, JackPortIsInput);
    if (in->port_ == nullptr) return Refused(*session, MMSYSERR_ERROR);
    // Comes after port_ is set, because Process may run from here on and reads it.
    if (!session->Attach(in.get())) return MMSYSERR_ALLOCATED;
    in->attached_ = true;
    if (!session->Connect(source, jack_port_name(in->port_))) {
        return Refused(*session, MIDIERR_NODEVICE);
    }
    connection = std::move(in);
    return MMSYSERR_NOERROR;
}

// Detach comes first so that the callback stops using the ring, the wake event and the port before
// they go.
JackInput::~JackInput() {
    if (attached_) session_->Detach(this);
    if (reader_.joinable()) {
        quit_.store(true);
        // The reader sleeps in poll() without a timeout, so the flag alone would not wake it and
        // join() would hang.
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
    LateCycleGuard& guard = session_->Guard();
    // While stopped, the port's events are left unread, so a later Start does not deliver old
    // input. Events still held from before the stop get a drop verdict, lest they surface after a
    // restart.
    if (!started_.load(std::memory_order_acquire)) {
        if (LateCycleGuard::Holds(read_)) {
            LateCycleGuard::Forget(read_);
            PushVerdict(kHeldDrop);
        }
        return;
    }
    void* buffer = jack_port_get_buffer(port_, frames);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    // What was held goes (or is dropped) before anything read after it.
    if (LateCycleGuard::Holds(read_)) {
        const ReadVerdict held = guard.Settle(read_, count > 0);
        if (held != ReadVerdict::held) {
            PushVerdict(held == ReadVerdict::pass ? kHeldPass : kHeldDrop);
        }
    }
    if (count == 0) {
        guard.NothingRead(read_);
        return;
    }

    std::uint64_t print = 14695981039346656037ull;  // FNV-1a over times, sizes and bytes
    auto mix = [&print](std::uint64_t value) {
        print ^= value;
        print *= 1099511628211ull;
    };
    // Count, times and sizes go in with the bytes, so the same bytes at another frame offset, or
    // split differently into events, give another print.
    mix(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        mix(event.time);
        mix(event.size);
        for (std::size_t b = 0; b < event.size; ++b) mix(event.buffer[b]);
    }
    // The print covers the whole cycle, hence the two passes over the events: the verdict must be
    // known before the first one is tagged. A print of 0 is passed as 1.
    const ReadVerdict verdict = guard.Judge(read_, print == 0 ? 1 : print);
    const std::uint8_t tag = verdict == ReadVerdict::inQuiet     ? kInQuiet
                             : verdict == ReadVerdict::readAgain ? kReadAgain
                             : verdict == ReadVerdict::held      ? kHeld
                                                                 : kFresh;

    bool copied = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        // One tag byte ahead of the bytes: the reader traces what is dropped.
        if (event.size + 1 > scratch_.size()) {
            // An event too long for one record is given up whole, not cut, and counts as an
            // overrun like one the full ring refuses.
            overruns_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // A 3-byte note message thus crosses as a 4-byte record, and the reader takes length - 1 =
        // 3 bytes from offset 1.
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
    if (copied && tag != kHeld) wake_.Signal();
}

void JackInput::PushVerdict(std::uint8_t verdict) noexcept {
    // Lost only with a full ring: the reader then drops what it holds.
    if (ring_.TryPush(&verdict, 1)) {
        wake_.Signal();
    } else {
        overruns_.fetch_add(1, std::memory_order_relaxed);
    }
}

std::uint64_t JackInput::DroppedInProcess() {
    return g_droppedInProcess.load(std::memory_order_relaxed);
}

void JackInput::Deliver() {
    delivery_.BindToThisThread();
    pollfd wake{wake_.Fd(), POLLIN, 0};
    while (!quit_.load()) {
        if (poll(&wake, 1, -1) < 0) {
            if (errno == EINTR) continue;
            // Nothing more can be heard: say so once, rather than spin.
            DebugTrace(trace_texts::kJackReaderFailed + std::string(std::strerror(errno)));
            listener_.OnInputFailed(MMSYSERR_ERROR);
            return;
        }
        // Cleared before the ring is drained: an event pushed during the drain signals again,
        // while clearing afterwards could wipe out that signal and leave the event waiting.
        wake_.Clear();
        while (!quit_.load()) {
            const std::size_t length = ring_.Pop(message_.data(), message_.size());
            if (length == 0 && ring_.Empty()) break;
            if (length == 0) continue;
            auto lock = delivery_.ForDelivery();
            // Tested under the lock that Stop takes to change the flag, so a record popped just
            // before a stop is discarded instead of reaching the listener after it.
            if (!started_.load(std::memory_order_acquire)) {
                held_.clear();
                continue;
            }
            const std::uint8_t tag = message_[0];
            if (tag == kHeld) {
                held_.emplace_back(message_.begin() + 1, message_.begin() + length);
                continue;
            }
            if (tag == kHeldPass) {
                for (const auto& bytes : held_) listener_.OnMidiBytes(bytes.data(), bytes.size());
                held_.clear();
                continue;
            }
            // Dropped with its verdict, or without one when the ring had no
            // room for it.
            for (const auto& bytes : held_) {
                // Held events that are dropped count as read again, one for each event.
                readAgain_.fetch_add(1, std::memory_order_relaxed);
                g_droppedInProcess.fetch_add(1, std::memory_order_relaxed);
                DebugTrace(trace_texts::kJackReadAgain);
                TraceHexDump(bytes.data(), bytes.size());
            }
            held_.clear();
            if (tag == kHeldDrop) continue;
            if (tag == kReadAgain) {
                readAgain_.fetch_add(1, std::memory_order_relaxed);
                g_droppedInProcess.fetch_add(1, std::memory_order_relaxed);
                DebugTrace(trace_texts::kJackReadAgain);
                TraceHexDump(message_.data() + 1, length - 1);
                continue;
            }
            if (tag == kInQuiet) {
                readInQuiet_.fetch_add(1, std::memory_order_relaxed);
                g_droppedInProcess.fetch_add(1, std::memory_order_relaxed);
                DebugTrace(trace_texts::kJackReadInQuiet);
                TraceHexDump(message_.data() + 1, length - 1);
                continue;
            }
            // Only fresh events get this far, after anything held before them has been settled, so
            // the listener receives bytes in the order they were read.
            listener_.OnMidiBytes(message_.data() + 1, length - 1);
        }
    }
}

}  // namespace tamrisk::mm
