/*
 * Carries the simulated device's SysEx bytes over an ALSA sequencer client. Open must succeed
 * before the calls that move events or query ports. Wait is the receiving side: it first sends any
 * other traffic that is due, then sleeps until input or the deadline and collects what came in.
 * Send and the traffic both leave directly through the same output port, so a host sees them mixed
 * in one stream.
 */
#include "tools/devsim/alsa_device.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace tamrisk::devsim {

AlsaDevice::~AlsaDevice() {
    if (seq_ != nullptr) snd_seq_close(seq_);
}

bool AlsaDevice::Open(const std::string& clientName) {
    if (access("/dev/snd/seq", F_OK) != 0) {
        error_ = "the ALSA sequencer is not available here (no /dev/snd/seq)";
        return false;
    }
    // Non-blocking mode is what lets the read loop in Wait end with an error code once the input
    // is empty.
    int rc = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (rc < 0) {
        // The destructor and ClientId take a null handle to mean that nothing is open.
        seq_ = nullptr;
        error_ = std::string("cannot open the ALSA sequencer: ") + snd_strerror(rc);
        return false;
    }
    snd_seq_set_client_name(seq_, clientName.c_str());
    const unsigned type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE;
    // The capabilities are seen from the other client: it writes to midi_in and reads from
    // midi_out, and the SUBS flags let it subscribe.
    inPort_ = snd_seq_create_simple_port(
        seq_, "midi_in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, type);
    outPort_ = snd_seq_create_simple_port(seq_, "midi_out",
                                          SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, type);
    if (inPort_ < 0 || outPort_ < 0) {
        error_ = std::string("cannot create the sequencer ports: ") +
                 snd_strerror(inPort_ < 0 ? inPort_ : outPort_);
        return false;
    }
    // SysEx frames of 138 bytes must fit the client's buffers whole.
    snd_seq_set_output_buffer_size(seq_, 16 * 1024);
    snd_seq_set_input_buffer_size(seq_, 16 * 1024);
    return true;
}

int AlsaDevice::ClientId() const {
    return seq_ != nullptr ? snd_seq_client_id(seq_) : -1;
}

Micros AlsaDevice::Now() {
    using namespace std::chrono;
    // A steady clock keeps due times and waits right when the system time is changed.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void AlsaDevice::Wait(Micros until, std::vector<ReceivedChunk>& chunks) {
    if (traffic_.PerCycle() > 0) {
        if (Now() >= nextTraffic_) SendTraffic();
        // Back in time for the next turn; the loop may be woken early.
        if (until > nextTraffic_) until = nextTraffic_;
    }
    const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(count));
    snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
    const Micros wait = until - Now();
    // Events already fetched into the library's buffer no longer make the descriptors readable, so
    // poll could sleep while input lies ready. The poll is skipped in that case.
    if (snd_seq_event_input_pending(seq_, 1) == 0 && wait > 0) {
        // Rounded up to whole milliseconds: with 1 us left, (1 + 999) / 1000 gives 1, where plain
        // division would give 0 and make the caller spin.
        poll(fds.data(), fds.size(), static_cast<int>((wait + 999) / 1000));
    }
    for (;;) {
        snd_seq_event_t* ev = nullptr;
        const int rc = snd_seq_event_input(seq_, &ev);
        if (rc < 0 || ev == nullptr) break;  // -EAGAIN: nothing more now
        if (ev->type == SND_SEQ_EVENT_SYSEX && ev->dest.port == inPort_) {
            const auto* data = static_cast<const std::uint8_t*>(ev->data.ext.ptr);
            // The event's data belongs to the library and holds only until the next read, so the
            // bytes are copied. One long SysEx may come as several events, each of them its own
            // chunk.
            chunks.push_back(
                ReceivedChunk{std::vector<std::uint8_t>(data, data + ev->data.ext.len), Now()});
        }
    }
}

void AlsaDevice::SendTraffic() {
    std::uint8_t bytes[OtherTraffic::kLongest];
    for (int i = 0; i < traffic_.PerCycle(); ++i) {
        const std::size_t size = traffic_.Size(i);
        traffic_.Fill(trafficTurns_, i, bytes);
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, outPort_);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        // The first byte picks the event type: SysEx, clock, or else a note-on whose low four bits
        // are the channel.
        if (bytes[0] == 0xF0) {
            snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(size), bytes);
        } else if (bytes[0] == 0xF8) {
            ev.type = SND_SEQ_EVENT_CLOCK;
        } else {
            snd_seq_ev_set_noteon(&ev, bytes[0] & 0x0F, bytes[1], bytes[2]);
        }
        // A full queue drops the rest of this turn, as a busy merger would.
        if (snd_seq_event_output_direct(seq_, &ev) < 0) break;
    }
    ++trafficTurns_;
    const Micros now = Now();
    nextTraffic_ += kTrafficEveryUs;
    // Adding the period keeps the rhythm when a turn is slightly late: due at 10000 and sent at
    // 10200, the next is 15000. After a longer delay, or on the first turn, the missed turns are
    // skipped instead of sent in a burst.
    if (nextTraffic_ <= now) nextTraffic_ = now + kTrafficEveryUs;
}

bool AlsaDevice::Send(const std::uint8_t* bytes, std::size_t count) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_source(&ev, outPort_);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(count), const_cast<std::uint8_t*>(bytes));
    return snd_seq_event_output_direct(seq_, &ev) >= 0;
}

// Both ports must have a subscriber for true; a failed query gives nullopt, which callers must
// keep apart from "not connected".
std::optional<bool> AlsaDevice::HostConnected() {
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca(&info);
    if (snd_seq_get_port_info(seq_, inPort_, info) < 0) return std::nullopt;
    const bool written = snd_seq_port_info_get_write_use(info) > 0;
    if (snd_seq_get_port_info(seq_, outPort_, info) < 0) return std::nullopt;
    return written && snd_seq_port_info_get_read_use(info) > 0;
}

void AlsaDevice::Drain() {
    snd_seq_drain_output(seq_);
}

}  // namespace tamrisk::devsim
