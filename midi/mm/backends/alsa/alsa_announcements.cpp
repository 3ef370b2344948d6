/*
 * Turns the sequencer's system announcements into calls of one callback. Open creates a private
 * port, registers it as a sink and then subscribes it to the announce port; the destructor undoes
 * this, sink first. Events arrive on the client's service thread, so the callback runs there.
 */
#include "midi/mm/backends/alsa/alsa_announcements.h"

namespace tamrisk::mm {

AlsaAnnouncements::AlsaAnnouncements(std::shared_ptr<AlsaClient> sequencer,
                                     std::function<void()> changed)
    : sequencer_(std::move(sequencer)), changed_(std::move(changed)) {}

std::unique_ptr<AlsaAnnouncements> AlsaAnnouncements::Open(std::shared_ptr<AlsaClient> sequencer,
                                                           std::function<void()> changed) {
    std::unique_ptr<AlsaAnnouncements> watch(new AlsaAnnouncements(sequencer, std::move(changed)));
    {
        std::lock_guard lock(sequencer->HandleMutex());
        // Not exported: nobody else may subscribe to it or see it in a list.
        watch->port_ = snd_seq_create_simple_port(
            sequencer->Handle(), "announcements",
            SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
        if (watch->port_ < 0) return nullptr;
    }
    // Not under the handle mutex: the service thread takes the two the
    // other way round.
    sequencer->AddSink(watch->port_, watch.get());
    // Subscribed after the sink is in place, so no announcement reaches a port without a receiver.
    // This lock is declared after `watch` and so is released first on a failed return, which lets
    // the destructor take the same mutex.
    std::lock_guard lock(sequencer->HandleMutex());
    if (snd_seq_connect_from(sequencer->Handle(), watch->port_, SND_SEQ_CLIENT_SYSTEM,
                             SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
        return nullptr;
    }
    watch->subscribed_ = true;
    return watch;
}

AlsaAnnouncements::~AlsaAnnouncements() {
    if (port_ < 0) return;
    // Done before the handle mutex is taken: this waits for a delivery in progress, and the
    // service thread needs that mutex to finish it.
    sequencer_->RemoveSink(port_);
    std::lock_guard lock(sequencer_->HandleMutex());
    if (subscribed_) {
        snd_seq_disconnect_from(sequencer_->Handle(), port_, SND_SEQ_CLIENT_SYSTEM,
                                SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    }
    snd_seq_delete_simple_port(sequencer_->Handle(), port_);
}

void AlsaAnnouncements::OnEvent(const snd_seq_event_t& event) {
    switch (event.type) {
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE:
            // The callback gets no detail of the change, so its receiver has to list the ports
            // again to learn it.
            if (changed_) changed_();
            break;
        default:
            break;  // subscriptions come and go without changing a list
    }
}

}  // namespace tamrisk::mm
