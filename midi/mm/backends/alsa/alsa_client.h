// This process's ALSA sequencer client and the thread that serves it. The
// thread sleeps in poll() on the sequencer's descriptors and an eventfd
// that wakes it to stop; it hands each input event to the input whose port
// it arrived at.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/mm/delivery_lock.h"
#include "midi/mm/wake_event.h"

namespace tamrisk::mm {

// What our own ports (an input's, an output's) say they are to others.
constexpr unsigned int kAlsaOurPortType =
    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;

// An open input as the service thread sees it.
class AlsaEventSink {
public:
    virtual ~AlsaEventSink() = default;
    // On the service thread, for each event that arrived at the sink's port.
    virtual void OnEvent(const snd_seq_event_t& event) = 0;
    // When the service thread cannot go on (traced already): on that thread,
    // or at once for a sink added after it ended.
    virtual void OnServiceFailed() {}
};

class AlsaClient {
public:
    // Opens the sequencer without printing anything; nullptr where there is
    // none (no /dev/snd/seq).
    static std::shared_ptr<AlsaClient> Open(const char* clientName);
    ~AlsaClient();
    AlsaClient(const AlsaClient&) = delete;
    AlsaClient& operator=(const AlsaClient&) = delete;

    // Every call on Handle() is made with HandleMutex() held: the service
    // thread reads while others send.
    snd_seq_t* Handle() const { return seq_; }
    std::mutex& HandleMutex() { return handleMutex_; }
    int ClientId() const { return clientId_; }

    void AddSink(int port, AlsaEventSink* sink);
    // Returns once the service thread can no longer be inside the sink.
    void RemoveSink(int port);
    // Held by the service thread around its deliveries to the sinks.
    DeliveryLock& Delivery() { return delivery_; }

private:
    explicit AlsaClient(snd_seq_t* seq);
    void Serve();
    void ReadEvents();

    snd_seq_t* seq_;
    int clientId_ = -1;
    WakeEvent wake_;
    std::mutex handleMutex_;
    DeliveryLock delivery_;
    std::map<int, AlsaEventSink*> sinks_;  // by our port; under delivery_
    bool failed_ = false;                  // the service thread ended; under delivery_
    std::thread thread_;
};

}  // namespace tamrisk::mm
