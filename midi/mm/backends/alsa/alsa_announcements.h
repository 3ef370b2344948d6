// The system announce port as a source of port changes: a private port of
// ours subscribed to it hears every client and port that starts, exits or
// changes, on the sequencer's service thread.
#pragma once

#include <functional>
#include <memory>

#include "midi/mm/backends/alsa/alsa_client.h"

namespace tamrisk::mm {

class AlsaAnnouncements final : private AlsaEventSink {
public:
    // nullptr when the sequencer refuses the port or the subscription.
    static std::unique_ptr<AlsaAnnouncements> Open(std::shared_ptr<AlsaClient> sequencer,
                                                   std::function<void()> changed);
    // Returns once `changed` can no longer be running.
    ~AlsaAnnouncements() override;

private:
    AlsaAnnouncements(std::shared_ptr<AlsaClient> sequencer, std::function<void()> changed);
    void OnEvent(const snd_seq_event_t& event) override;

    std::shared_ptr<AlsaClient> sequencer_;
    std::function<void()> changed_;
    int port_ = -1;
    bool subscribed_ = false;
};

}  // namespace tamrisk::mm
