#include "midi/mm/jack/jack_input.h"

#include <jack/midiport.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tamrisk::mm {
namespace {
constexpr std::size_t kRingBytes = 64 * 1024;
}

JackInput::JackInput(std::shared_ptr<JackSession> session, InputListener& listener)
    : session_(std::move(session)), listener_(listener), ring_(kRingBytes) {}

MMRESULT JackInput::Open(std::shared_ptr<JackSession> session, const std::string& source,
                         InputListener& listener, std::unique_ptr<InputConnection>& connection) {
    jack_client_t* client = session->Client();
    if (jack_port_by_name(client, source.c_str()) == nullptr) return MIDIERR_NODEVICE;

    std::unique_ptr<JackInput> in(new JackInput(session, listener));
    if (!in->ring_.Valid()) return MMSYSERR_NOMEM;
    in->message_.resize(in->ring_.MaxMessage());
    in->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (in->wakeFd_ < 0) return MMSYSERR_NOMEM;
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
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
        reader_.join();
    }
    if (wakeFd_ >= 0) close(wakeFd_);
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
    std::lock_guard lock(deliverMutex_);
    started_.store(true, std::memory_order_release);
    return MMSYSERR_NOERROR;
}

void JackInput::Stop() {
    // From inside the listener the lock is ours already; the flag alone
    // keeps the reader from calling it again.
    if (std::this_thread::get_id() == reader_.get_id()) {
        started_.store(false, std::memory_order_release);
        return;
    }
    std::lock_guard lock(deliverMutex_);
    started_.store(false, std::memory_order_release);
}

void JackInput::Process(jack_nframes_t frames) noexcept {
    if (!started_.load(std::memory_order_acquire)) return;
    void* buffer = jack_port_get_buffer(port_, frames);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    bool copied = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        if (ring_.TryPush(event.buffer, event.size)) {
            copied = true;
        } else {
            overruns_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Waking the reader: one write(2) to a non-blocking eventfd per cycle
    // with input. It neither allocates nor takes a user-space lock, and it
    // cannot block (a saturated counter only fails with EAGAIN, and then
    // the reader is awake anyway). The reader sleeps in poll() meanwhile,
    // so an echo costs one wake-up and no polling interval.
    if (copied) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    }
}

void JackInput::Deliver() {
    pollfd wake{wakeFd_, POLLIN, 0};
    while (!quit_.load()) {
        if (poll(&wake, 1, -1) < 0) continue;
        std::uint64_t counter = 0;
        [[maybe_unused]] ssize_t n = read(wakeFd_, &counter, sizeof counter);
        while (!quit_.load()) {
            const std::size_t length = ring_.Pop(message_.data(), message_.size());
            if (length == 0 && ring_.Empty()) break;
            if (length == 0) continue;
            std::lock_guard lock(deliverMutex_);
            if (started_.load(std::memory_order_acquire))
                listener_.OnMidiBytes(message_.data(), length);
        }
    }
}

}  // namespace tamrisk::mm
