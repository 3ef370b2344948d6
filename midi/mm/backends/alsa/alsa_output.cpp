/*
 * Sends MIDI messages to one destination through a port of our own subscribed to it. Send turns a
 * SysEx into a single event and feeds other bytes to the encoder; Output then writes each finished
 * event, waiting a limited time when the kernel has no room. Output relies on Send holding the
 * handle mutex, while Drain takes it anew for each try.
 */
#include "midi/mm/backends/alsa/alsa_output.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "midi/mm/backends/alsa/alsa_port_list.h"

namespace tamrisk::mm {

AlsaOutput::AlsaOutput(std::shared_ptr<AlsaClient> sequencer) : sequencer_(std::move(sequencer)) {}

MMRESULT AlsaOutput::Open(std::shared_ptr<AlsaClient> sequencer, snd_seq_addr_t destination,
                          std::unique_ptr<OutputConnection>& connection) {
    std::unique_ptr<AlsaOutput> out(new AlsaOutput(sequencer));
    out->destination_ = destination;
    // Sixteen bytes are enough because Send keeps messages that start with F0 away from the
    // encoder.
    if (snd_midi_event_new(16, &out->encoder_) < 0) return MMSYSERR_NOMEM;
    // Declared after out, so a failing return unlocks before the destructor of out locks the same
    // mutex.
    std::lock_guard lock(sequencer->HandleMutex());
    snd_seq_t* seq = sequencer->Handle();
    if (!AlsaPortExists(seq, destination)) return MIDIERR_NODEVICE;
    out->port_ = snd_seq_create_simple_port(
        seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, kAlsaOurPortType);
    if (out->port_ < 0) return MMSYSERR_ERROR;
    if (snd_seq_connect_to(seq, out->port_, destination.client, destination.port) < 0) {
        return MIDIERR_NODEVICE;
    }
    out->subscribed_ = true;
    connection = std::move(out);
    return MMSYSERR_NOERROR;
}

AlsaOutput::~AlsaOutput() {
    if (port_ >= 0) {
        std::lock_guard lock(sequencer_->HandleMutex());
        snd_seq_drain_output(sequencer_->Handle());
        if (subscribed_) {
            snd_seq_disconnect_to(sequencer_->Handle(), port_, destination_.client,
                                  destination_.port);
        }
        snd_seq_delete_simple_port(sequencer_->Handle(), port_);
    }
    // Outside the port check, since Open can fail after making the encoder but before it has a
    // port.
    if (encoder_ != nullptr) snd_midi_event_free(encoder_);
}

MMRESULT AlsaOutput::Output(snd_seq_event_t& event) {
    snd_seq_t* seq = sequencer_->Handle();
    snd_seq_ev_set_source(&event, port_);
    // Addressed to the port's subscribers, so the connection made in Open decides where the event
    // goes.
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    // The handle is non-blocking (the service thread must never stall in a
    // read); a full kernel pool makes us wait for room, within bounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const int rc = snd_seq_event_output_direct(seq, &event);
        if (rc >= 0) return MMSYSERR_NOERROR;
        // Only -EAGAIN, no room just now, is worth another try; other errors end the call.
        if (rc != -EAGAIN) return rc == -ENOMEM ? MMSYSERR_NOMEM : MMSYSERR_ERROR;
        if (std::chrono::steady_clock::now() > deadline) return MIDIERR_NOTREADY;
        pollfd fd{};
        snd_seq_poll_descriptors(seq, &fd, 1, POLLOUT);
        // Waits at most 10 ms a round, so the deadline is checked again soon even if no room
        // appears.
        poll(&fd, 1, 10);
    }
}

MMRESULT AlsaOutput::Send(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(sequencer_->HandleMutex());
    snd_seq_t* seq = sequencer_->Handle();
    // Our subscription goes when the destination does; nothing would arrive.
    if (!AlsaPortExists(seq, destination_)) return MIDIERR_NODEVICE;

    snd_seq_event_t event;
    if (bytes[0] == 0xF0) {
        // A SysEx goes as one event, however long: make room for it.
        if (count + sizeof event > snd_seq_get_output_buffer_size(seq)) {
            snd_seq_set_output_buffer_size(seq, count + sizeof event);
        }
        snd_seq_ev_clear(&event);
        // The event points at the caller's bytes, which must therefore stay valid until Output
        // returns.
        snd_seq_ev_set_sysex(&event, static_cast<unsigned int>(count),
                             const_cast<std::uint8_t*>(bytes));
        return Output(event);
    }
    // Forgets a message left incomplete by an earlier call, whose bytes would otherwise mix with
    // these.
    snd_midi_event_reset_encode(encoder_);
    for (std::size_t i = 0; i < count; ++i) {
        snd_seq_ev_clear(&event);
        // Returns 1 when a byte completes a message: for 90 3C 40 the first two bytes give 0 and
        // the third yields the note-on event.
        if (snd_midi_event_encode_byte(encoder_, bytes[i], &event) == 1) {
            if (MMRESULT rc = Output(event); rc != MMSYSERR_NOERROR) return rc;
        }
    }
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaOutput::Drain(UINT timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int rc;
        {
            // Held for one try only, so other threads can use the handle during the sleep below.
            std::lock_guard lock(sequencer_->HandleMutex());
            rc = snd_seq_drain_output(sequencer_->Handle());
        }
        if (rc == 0) return MMSYSERR_NOERROR;
        if (rc < 0 && rc != -EAGAIN) return MMSYSERR_ERROR;
        // Checked after a try, so a timeout of 0 still drains at least once. A positive rc,
        // meaning bytes remain, also leads here.
        if (std::chrono::steady_clock::now() > deadline) return MIDIERR_STILLPLAYING;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace tamrisk::mm
