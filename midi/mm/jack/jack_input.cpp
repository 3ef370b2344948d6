#include "midi/mm/jack/jack_input.h"

#include <jack/midiport.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "engine/debug_trace.h"

namespace tamrisk::mm {
namespace {
constexpr std::size_t kRingBytes = 64 * 1024;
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

    std::unique_ptr<JackInput> in(new JackInput(session, listener));
    if (!in->ring_.Valid()) return MMSYSERR_NOMEM;
    in->message_.resize(in->ring_.MaxMessage());
    in->scratch_.resize(in->ring_.MaxMessage());
    if (!in->wake_.Valid()) return MMSYSERR_NOMEM;
    in->reader_ = std::thread([raw = in.get()] { raw->Deliver(); });

    in->portName_ = session->ReservePortName("in");
    in->port_ = jack_port_register(client, in->portName_.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                   JackPortIsInput, 0);
    if (in->port_ == nullptr) return session->Dead() ? MMSYSERR_NODRIVER : MMSYSERR_ERROR;
    if (!session->Attach(in.get())) return MMSYSERR_ALLOCATED;
    in->attached_ = true;
    if (jack_connect(client, source.c_str(), jack_port_name(in->port_)) != 0) {
        return session->Dead() ? MMSYSERR_NODRIVER : MIDIERR_NODEVICE;
    }
    connection = std::move(in);
    return MMSYSERR_NOERROR;
}

JackInput::~JackInput() {
    if (attached_) session_->Detach(this);
    if (reader_.joinable()) {
        quit_.store(true);
        wake_.Signal();
        reader_.join();
    }
    if (port_ != nullptr && !session_->Dead()) {
        session_->Request([port = port_](jack_client_t* client) {
            jack_port_disconnect(client, port);
            jack_port_unregister(client, port);
        });
    }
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

// A late client's output buffer is read again in the next cycle, as it was:
// after an xrun a reply would arrive twice, and an acknowledgement, which
// names no block, would be counted for the block sent after it. A cycle's
// events that are exactly those delivered in an earlier cycle are that
// buffer again unless an output of ours handed something over since that
// cycle and before this one: a reply to a message needs the peer to have
// seen it, which is in the cycle that took it at the earliest, and comes
// back in the next (whichever of the two clients runs first). So no reply
// to anything sent is ever held back; a repeat with nothing sent is.
void JackInput::Process(jack_nframes_t frames) noexcept {
    if (!started_.load(std::memory_order_acquire)) return;
    void* buffer = jack_port_get_buffer(port_, frames);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    if (count == 0) {
        readPrint_ = 0;
        return;
    }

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
    const jack_nframes_t cycle = session_->CycleFrame();
    // A peer still late when a reply to our next message could have come
    // leaves the same buffer in our port cycle after cycle, where one that
    // runs answers messages sent one at a time with an empty buffer between
    // two answers. So the events of the cycle before repeated without a
    // break are that buffer again.
    const bool unchanged = print == readPrint_;
    readPrint_ = print;
    // In the quiet after a late cycle a peer that ran late may answer a
    // message of ours a second time, having seen it again. An answer like
    // the last one passed on is dropped then, whichever message it answers:
    // the output hands its last message over once more when the quiet ends
    // if nothing answered it (see JackOutput). Anything else goes through.
    const bool quiet = session_->InputQuiet() && delivered_ && print == deliveredPrint_;
    const bool again =
        !quiet &&
        ((delivered_ && print == deliveredPrint_ && !session_->HandedOverSince(deliveredCycle_)) ||
         unchanged);
    if (!again && !quiet) {
        delivered_ = true;
        deliveredPrint_ = print;
        deliveredCycle_ = cycle;
    }

    bool copied = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        // One tag byte ahead of the bytes: the reader traces what is dropped.
        if (event.size + 1 > scratch_.size()) {
            overruns_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        scratch_[0] = quiet ? kInQuiet : again ? kReadAgain : kFresh;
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
    if (copied && !again && !quiet) session_->NoteReplyRead();
    if (copied && quiet) session_->NoteAnswerDropped();
}

void JackInput::Deliver() {
    delivery_.BindToThisThread();
    pollfd wake{wake_.Fd(), POLLIN, 0};
    while (!quit_.load()) {
        if (poll(&wake, 1, -1) < 0) continue;
        wake_.Clear();
        while (!quit_.load()) {
            const std::size_t length = ring_.Pop(message_.data(), message_.size());
            if (length == 0 && ring_.Empty()) break;
            if (length == 0) continue;
            auto lock = delivery_.ForDelivery();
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
            listener_.OnMidiBytes(message_.data() + 1, length - 1);
        }
    }
}

}  // namespace tamrisk::mm
