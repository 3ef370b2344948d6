/*
 * Receives MIDI from one source port. Open creates a port on the shared client, registers the
 * object as that port's sink and subscribes the port to the source. Events then arrive in OnEvent,
 * which decodes them and passes the bytes to the listener while started_ is set. The destructor
 * removes the sink first, then the subscription and the port.
 */
#include "midi/mm/backends/alsa/alsa_input.h"

#include <mutex>

#include "midi/mm/backends/alsa/alsa_port_list.h"

namespace tamrisk::mm {

AlsaInput::AlsaInput(std::shared_ptr<AlsaClient> sequencer, InputListener& listener)
    : sequencer_(std::move(sequencer)), listener_(listener) {}

MMRESULT AlsaInput::Open(std::shared_ptr<AlsaClient> sequencer, snd_seq_addr_t source,
                         InputListener& listener, std::unique_ptr<InputConnection>& connection) {
    // Declared outside the locked blocks: a failing return releases the handle mutex before the
    // destructor, which takes it too, cleans up what port_ and subscribed_ record.
    std::unique_ptr<AlsaInput> in(new AlsaInput(sequencer, listener));
    in->source_ = source;
    {
        std::lock_guard lock(sequencer->HandleMutex());
        snd_seq_t* seq = sequencer->Handle();
        if (!AlsaPortExists(seq, source)) return MIDIERR_NODEVICE;
        in->port_ = snd_seq_create_simple_port(
            seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, kAlsaOurPortType);
        if (in->port_ < 0) return MMSYSERR_ERROR;
    }
    // Not under the handle mutex: the service thread takes the two the
    // other way round.
    sequencer->AddSink(in->port_, in.get());
    {
        std::lock_guard lock(sequencer->HandleMutex());
        if (snd_seq_connect_from(sequencer->Handle(), in->port_, source.client, source.port) < 0) {
            return MIDIERR_NODEVICE;
        }
    }
    in->subscribed_ = true;
    connection = std::move(in);
    return MMSYSERR_NOERROR;
}

AlsaInput::~AlsaInput() {
    if (port_ < 0) return;
    sequencer_->RemoveSink(port_);
    std::lock_guard lock(sequencer_->HandleMutex());
    if (subscribed_) {
        snd_seq_disconnect_from(sequencer_->Handle(), port_, source_.client, source_.port);
    }
    snd_seq_delete_simple_port(sequencer_->Handle(), port_);
}

MMRESULT AlsaInput::Start() {
    auto lock = sequencer_->Delivery().ForChange();
    started_ = true;
    return MMSYSERR_NOERROR;
}

void AlsaInput::Stop() {
    // Waits for a delivery in progress, unless the listener stops us.
    auto lock = sequencer_->Delivery().ForChange();
    started_ = false;
}

void AlsaInput::OnEvent(const snd_seq_event_t& event) {
    // Events that come before Start or after Stop are dropped, not kept for later.
    if (!started_) return;
    // Decode appends, so the previous event's bytes must go first.
    bytes_.clear();
    if (decoder_.Decode(event, bytes_)) listener_.OnMidiBytes(bytes_.data(), bytes_.size());
}

}  // namespace tamrisk::mm
