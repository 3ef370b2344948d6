// The simulated device as a JACK client with the ports midi_in and midi_out.
// The process callback only moves messages through two lock-free rings;
// the device loop runs on the caller's thread.
#pragma once

#include <jack/jack.h>
#include <semaphore.h>

#include <atomic>
#include <string>

#include "midi/mm/backends/jack/midi_message_ring.h"
#include "tools/devsim/device_transport.h"
#include "tools/devsim/other_traffic.h"
#include "tools/devsim/wake_stats.h"

namespace tamrisk::devsim {

class JackDevice : public DeviceTransport {
public:
    JackDevice() = default;
    ~JackDevice() override;
    JackDevice(const JackDevice&) = delete;
    JackDevice& operator=(const JackDevice&) = delete;

    // Joins the server (never starting one) and offers the two ports;
    // false with a readable reason in Error().
    // `xrunEvery` > 0: every Nth cycle that sends takes `xrunPeriods`
    // periods once the reply is in its buffer, so that the server goes on
    // without it and reads that buffer again.
    bool Open(const std::string& clientName, const std::string& server, int xrunEvery = 0,
              int xrunPeriods = 25);
    // Before Open: other senders' messages written after the replies in
    // every cycle, spread over it.
    void PutTraffic(const OtherTraffic& traffic) { traffic_ = traffic; }
    // Traffic messages that found no room in their cycle's buffer.
    std::uint64_t TrafficLost() const { return trafficLost_.load(); }
    const std::string& Error() const { return error_; }
    std::string ClientName() const;
    // Messages that did not fit the input ring and were lost.
    std::uint64_t Overruns() const { return overruns_.load(); }
    // The loop's wake-ups after a hand-over, and the cycles in which the
    // callback gave up waiting for the answer (it then went out a period
    // later).
    const WakeStats& WakeUps() const { return wakeUps_; }
    std::uint64_t WindowMisses() const { return windowMisses_.load(); }
    // Cycles that overran their period as --xrun-every asked.
    std::uint64_t XrunsPlayed() const { return xrunsPlayed_.load(); }
    Micros AnswerWindow() const { return answerWindow_; }
    // Whether the calling thread, which runs the loop, got real-time
    // scheduling in Open.
    bool RealTimeLoop() const { return realTimeLoop_; }

    Micros Now() override;
    void Wait(Micros until, std::vector<ReceivedChunk>& chunks) override;
    bool Send(const std::uint8_t* bytes, std::size_t count) override;
    void Drain() override;
    bool Gone() override { return gone_.load(); }
    // Connections to both ports.
    std::optional<bool> HostConnected() override;

private:
    static int OnProcess(jack_nframes_t frames, void* self);
    static void OnShutdown(void* self);
    void Process(jack_nframes_t frames);
    void Close();
    void RaiseLoopPriority();

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    mm::MidiMessageRing fromJack_{64 * 1024};  // records: arrival time, then the bytes
    mm::MidiMessageRing toJack_{64 * 1024};
    sem_t arrived_{};
    bool semReady_ = false;
    std::atomic<bool> gone_{false};
    std::atomic<std::uint64_t> overruns_{0};
    std::atomic<std::uint64_t> cycles_{0};
    // Cycles whose messages the callback handed to the loop, and how many
    // of those the loop has answered (or scheduled) so far; see Process.
    std::atomic<std::uint64_t> handedOver_{0};
    std::atomic<std::uint64_t> answered_{0};
    std::atomic<jack_time_t> postedAt_{0};
    std::atomic<std::uint64_t> windowMisses_{0};
    std::atomic<std::uint64_t> xrunsPlayed_{0};
    WakeStats wakeUps_;        // loop thread only
    std::uint64_t taken_ = 0;  // loop thread only
    Micros answerWindow_ = 0;
    bool realTimeLoop_ = false;
    int xrunEvery_ = 0;
    int xrunPeriods_ = 25;
    std::uint64_t sendingCycles_ = 0;  // process thread only
    OtherTraffic traffic_{0, false};
    std::uint64_t trafficCycles_ = 0;  // process thread only
    std::atomic<std::uint64_t> trafficLost_{0};
    std::string error_;
};

}  // namespace tamrisk::devsim
