/*
 * Runs one sequencer client with a service thread that waits in poll and passes events to the sink
 * registered for their port. Two locks are in play: the delivery lock covers the sink map and the
 * calls into sinks, the handle mutex covers alsa-lib. The service thread takes the delivery lock
 * first, so nobody may add or remove a sink while holding the handle mutex.
 */
#include "midi/mm/backends/alsa/alsa_client.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk::mm {
namespace {

// alsa-lib reports a missing /dev/snd/seq on stderr through this hook.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::shared_ptr<AlsaClient> AlsaClient::Open(const char* clientName) {
    snd_seq_t* seq = nullptr;
    snd_lib_error_set_handler(&Quiet);
    // Non-blocking, so that reading an empty queue returns at once instead of sleeping with the
    // handle mutex held.
    const int rc = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    snd_lib_error_set_handler(nullptr);
    if (rc < 0 || seq == nullptr) return nullptr;

    // From here the object owns the handle, and the early return below closes it through the
    // destructor.
    std::shared_ptr<AlsaClient> sequencer(new AlsaClient(seq));
    snd_seq_set_client_name(seq, clientName);
    sequencer->clientId_ = snd_seq_client_id(seq);
    if (sequencer->clientId_ < 0 || !sequencer->wake_.Valid()) return nullptr;
    // Started last, once the members it uses are set. It captures a raw pointer because a shared
    // one would keep the client alive and its destructor from running.
    sequencer->thread_ = std::thread([raw = sequencer.get()] { raw->Serve(); });
    return sequencer;
}

AlsaClient::AlsaClient(snd_seq_t* seq) : seq_(seq) {}

AlsaClient::~AlsaClient() {
    // Not joinable when Open gave up before starting the thread. The last reference must not be
    // dropped on the service thread, which cannot join itself.
    if (thread_.joinable()) {
        wake_.Signal();
        thread_.join();
    }
    snd_seq_close(seq_);
}

void AlsaClient::AddSink(int port, AlsaEventSink* sink) {
    auto lock = delivery_.ForChange();
    sinks_[port] = sink;
    if (failed_) sink->OnServiceFailed();
}

void AlsaClient::RemoveSink(int port) {
    auto lock = delivery_.ForChange();
    sinks_.erase(port);
}

void AlsaClient::Serve() {
    delivery_.BindToThisThread();
    std::vector<pollfd> fds;
    {
        std::lock_guard lock(handleMutex_);
        const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        // Slot 0 is for the wake descriptor and the sequencer's follow from slot 1.
        fds.resize(static_cast<std::size_t>(count) + 1);
        snd_seq_poll_descriptors(seq_, fds.data() + 1, static_cast<unsigned int>(count), POLLIN);
    }
    fds[0] = pollfd{wake_.Fd(), POLLIN, 0};
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            DebugTrace(trace_texts::kAlsaThreadFailed + std::string(std::strerror(errno)));
            auto delivery = delivery_.ForDelivery();
            // Set under the delivery lock, so a sink is told of the failure either by this loop or
            // by AddSink.
            failed_ = true;
            for (const auto& [port, sink] : sinks_) sink->OnServiceFailed();
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) return;  // only the destructor writes it
        ReadEvents();
    }
}

void AlsaClient::ReadEvents() {
    auto delivery = delivery_.ForDelivery();
    for (;;) {
        snd_seq_event_t* event = nullptr;
        int rc;
        {
            // Locked for the read alone, so a sink may take the handle mutex inside OnEvent.
            std::lock_guard lock(handleMutex_);
            rc = snd_seq_event_input(seq_, &event);
        }
        if (rc == -ENOSPC) continue;             // the kernel's queue overran; go on with the rest
        if (rc < 0 || event == nullptr) return;  // -EAGAIN: all read
        // The event (and a SysEx's data) lives in alsa-lib's input buffer
        // until the next read, which only this thread makes.
        auto sink = sinks_.find(event->dest.port);
        if (sink != sinks_.end()) sink->second->OnEvent(*event);
    }
}

}  // namespace tamrisk::mm
