#include "tools/devsim/jack_device.h"

#include <jack/midiport.h>
#include <jack/thread.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "midi/mm/backends/jack/silence_libjack.h"

namespace tamrisk::devsim {
namespace {

// A received message in its ring: its arrival in microseconds on JACK's
// clock (jack_get_time), then its bytes, as one record.
using ArrivalTime = std::uint64_t;

// Longer than any frame of the dialogue; longer messages are cut here.
constexpr std::size_t kMaxMessage = 512;

// How long the callback gives the loop to answer a message in the cycle that
// brought it, at most; never more than half a period. On a busy 16-core
// machine the real-time loop woke in 40-60 us as a rule, but 1 % of
// wake-ups took over 400-700 us and 0.1 % over 1.7-2 ms (the program prints
// the distribution as it ends): 300 us missed 3-8 % of blocks, each a period
// lost. Half a period is what the callback can spare; past 3 ms (periods
// over 288 frames at 48 kHz) waiting longer buys almost nothing.
constexpr Micros kAnswerWindowUs = 3000;

}  // namespace

JackDevice::~JackDevice() {
    Close();
}

void JackDevice::Close() {
    if (client_ != nullptr) {
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }
    if (semReady_) sem_destroy(&arrived_);
    semReady_ = false;
}

bool JackDevice::Open(const std::string& clientName, const std::string& server, int xrunEvery,
                      int xrunPeriods) {
    xrunEvery_ = xrunEvery;
    xrunPeriods_ = xrunPeriods;
    mm::SilenceLibjack();
    jack_status_t status{};
    int options = JackNoStartServer;
    if (!server.empty()) options |= JackServerName;
    client_ = jack_client_open(clientName.c_str(), static_cast<jack_options_t>(options), &status,
                               server.empty() ? nullptr : server.c_str());
    if (client_ == nullptr) {
        error_ = (status & JackServerFailed)
                     ? "no JACK server is running" +
                           (server.empty() ? std::string() : " under the name " + server)
                     : "cannot join the JACK server (status 0x" + std::to_string(status) + ")";
        return false;
    }
    sem_init(&arrived_, 0, 0);
    semReady_ = true;
    // Marked physical so that hosts treat the ports like a device's.
    const unsigned long flags = JackPortIsPhysical | JackPortIsTerminal;
    in_ =
        jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput | flags, 0);
    out_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | flags,
                              0);
    if (in_ == nullptr || out_ == nullptr || !fromJack_.Valid() || !toJack_.Valid()) {
        error_ = "cannot register the MIDI ports";
        Close();
        return false;
    }
    const Micros halfPeriod = static_cast<Micros>(jack_get_buffer_size(client_)) * 500'000 /
                              static_cast<Micros>(jack_get_sample_rate(client_));
    answerWindow_ = halfPeriod < kAnswerWindowUs ? halfPeriod : kAnswerWindowUs;
    jack_set_process_callback(client_, &JackDevice::OnProcess, this);
    jack_on_shutdown(client_, &JackDevice::OnShutdown, this);
    if (jack_activate(client_) != 0) {
        error_ = "cannot activate the JACK client";
        Close();
        return false;
    }
    RaiseLoopPriority();
    return true;
}

// A device's own processor does nothing but answer. As a normal thread on a
// busy machine the loop wakes hundreds of microseconds late, often more than
// a period; just below the server's real-time threads it wakes in tens. If
// the server runs without real-time scheduling, so does the loop.
void JackDevice::RaiseLoopPriority() {
    const int clientPriority = jack_client_real_time_priority(client_);
    if (clientPriority <= 1) return;
    sched_param param{};
    param.sched_priority = clientPriority - 1;
    realTimeLoop_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

std::string JackDevice::ClientName() const {
    return client_ != nullptr ? jack_get_client_name(client_) : std::string();
}

int JackDevice::OnProcess(jack_nframes_t frames, void* self) {
    static_cast<JackDevice*>(self)->Process(frames);
    return 0;
}

void JackDevice::OnShutdown(void* self) {
    auto* device = static_cast<JackDevice*>(self);
    device->gone_.store(true);
    sem_post(&device->arrived_);
}

// Real-time: no allocation, no locks, no system calls but sem_post. A
// device answers within microseconds; without a moment's wait here its
// answer would miss this cycle and cost the host a whole period per reply.
void JackDevice::Process(jack_nframes_t frames) {
    void* inBuffer = jack_port_get_buffer(in_, frames);
    const jack_nframes_t base = jack_last_frame_time(client_);
    // The frame time's clock is a forecast of this cycle's wake-up, smoothed
    // and thrown by late wake-ups: it can lie milliseconds ahead. A message
    // is here now at the latest, and a reply due in the future would be held.
    const jack_time_t now = jack_get_time();
    const std::uint32_t count = jack_midi_get_event_count(inBuffer);
    bool arrived = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, inBuffer, i) != 0) continue;
        const std::size_t size = event.size < kMaxMessage ? event.size : kMaxMessage;
        const jack_time_t stamp = jack_frames_to_time(client_, base + event.time);
        const ArrivalTime time = stamp < now ? stamp : now;
        std::uint8_t record[sizeof time + kMaxMessage];
        std::memcpy(record, &time, sizeof time);
        std::memcpy(record + sizeof time, event.buffer, size);
        // One commit per message: the loop never sees half of one.
        if (!fromJack_.TryPush(record, sizeof time + size)) {
            overruns_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        arrived = true;
    }
    if (arrived) {
        postedAt_.store(jack_get_time(), std::memory_order_relaxed);
        const std::uint64_t handed = handedOver_.fetch_add(1, std::memory_order_acq_rel) + 1;
        sem_post(&arrived_);
        // A bounded spin, no lock: the loop's answer goes out in this cycle
        // when it comes in time (a delayed or paced one is merely scheduled).
        const jack_time_t deadline = jack_get_time() + static_cast<jack_time_t>(answerWindow_);
        while (answered_.load(std::memory_order_acquire) < handed) {
            if (jack_get_time() >= deadline) {
                windowMisses_.fetch_add(1, std::memory_order_relaxed);
                break;
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }

    void* outBuffer = jack_port_get_buffer(out_, frames);
    jack_midi_clear_buffer(outBuffer);
    bool sent = false;
    while (const std::size_t size = toJack_.FrontRemaining()) {
        jack_midi_data_t* slot = jack_midi_event_reserve(outBuffer, 0, size);
        if (slot == nullptr) break;  // full this cycle: the rest goes in the next
        toJack_.ReadFront(slot, size);
        sent = true;
    }
    // The replies go at the cycle's start, the others spread over all of it.
    const int others = traffic_.PerCycle();
    for (int i = 0; i < others; ++i) {
        const auto at = static_cast<jack_nframes_t>(static_cast<std::uint64_t>(i) * frames /
                                                    static_cast<std::uint64_t>(others));
        jack_midi_data_t* slot = jack_midi_event_reserve(outBuffer, at, traffic_.Size(i));
        if (slot == nullptr) {
            trafficLost_.fetch_add(static_cast<std::uint64_t>(others - i),
                                   std::memory_order_relaxed);
            break;
        }
        traffic_.Fill(trafficCycles_, i, slot);
    }
    ++trafficCycles_;
    cycles_.fetch_add(1, std::memory_order_release);
    if (sent && xrunEvery_ > 0 && ++sendingCycles_ % static_cast<std::uint64_t>(xrunEvery_) == 0) {
        // A played fault: sleeping here is exactly what a real-time callback
        // must not do.
        xrunsPlayed_.fetch_add(1, std::memory_order_relaxed);
        const jack_time_t period =
            static_cast<jack_time_t>(frames) * 1'000'000 / jack_get_sample_rate(client_);
        const jack_time_t until = now + period * static_cast<jack_time_t>(xrunPeriods_);
        while (jack_get_time() < until) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

Micros JackDevice::Now() {
    return static_cast<Micros>(jack_get_time());
}

void JackDevice::Wait(Micros until, std::vector<ReceivedChunk>& chunks) {
    // The loop comes back here only after it has handled what it took last
    // time and sent what was due.
    answered_.store(taken_, std::memory_order_release);
    const Micros now = Now();
    if (until > now && fromJack_.Empty()) {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        const Micros wait = until - now;
        deadline.tv_sec += static_cast<time_t>(wait / 1'000'000);
        deadline.tv_nsec += static_cast<long>((wait % 1'000'000) * 1000);
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1'000'000'000;
        }
        while (sem_timedwait(&arrived_, &deadline) != 0 && errno == EINTR) {
        }
    }
    // Every message handed over up to here is whole in the ring by now.
    const std::uint64_t handed = handedOver_.load(std::memory_order_acquire);
    if (handed > taken_) {
        const auto posted = static_cast<Micros>(postedAt_.load(std::memory_order_relaxed));
        wakeUps_.Add(Now() - posted);
    }
    std::uint8_t record[sizeof(ArrivalTime) + kMaxMessage];
    while (const std::size_t size = fromJack_.Pop(record, sizeof record)) {
        ArrivalTime time = 0;
        std::memcpy(&time, record, sizeof time);
        ReceivedChunk chunk;
        chunk.bytes.assign(record + sizeof time, record + size);
        chunk.time = static_cast<Micros>(time);
        chunks.push_back(std::move(chunk));
    }
    taken_ = handed;
}

bool JackDevice::Send(const std::uint8_t* bytes, std::size_t count) {
    // The callback takes a message only once all of it is in the ring.
    return count <= kMaxMessage && toJack_.TryPush(bytes, count);
}

std::optional<bool> JackDevice::HostConnected() {
    if (client_ == nullptr || Gone()) return std::nullopt;
    return jack_port_connected(in_) > 0 && jack_port_connected(out_) > 0;
}

void JackDevice::Drain() {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(2);
    while (!Gone() && !toJack_.Empty() && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    // The cycle that took the last message hands it on when it ends.
    const std::uint64_t seen = cycles_.load(std::memory_order_acquire);
    while (!Gone() && cycles_.load(std::memory_order_acquire) < seen + 2 &&
           steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
}

}  // namespace tamrisk::devsim
