#include "midi/mm/jack/jack_client.h"

#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

#include "midi/mm/jack/silence_libjack.h"

namespace tamrisk::mm {
namespace {

// Long enough for any request a server that answers at all, loaded or not;
// short enough that a program told to stop still ends within seconds.
constexpr auto kRequestPatience = std::chrono::seconds(2);
// Joining a server takes a few more round trips.
constexpr auto kOpenPatience = std::chrono::seconds(4);
// The cycles of quiet after a late cycle. A late client's run out of turn,
// and the answer it gives then, follow within a cycle or two of the late
// one. On a busy machine cycles come late several times a second, so every
// cycle more costs throughput; a client late for longer than that is
// reported again each cycle it misses (the xrun callback), which restarts
// the quiet, and a message it still missed waits for the sender's time-out.
constexpr std::uint32_t kQuietCycles = 4;

std::atomic<bool> g_anyUnanswered{false};
// Opens given up on that have not returned yet: the server still sleeps.
std::atomic<int> g_abandonedOpens{0};

// Every session of the process. Once a client of a process has lost its
// server, libjack's next jack_client_open there closes and deletes every
// client the process still has ("Jack server was closed but clients are
// still allocated, cleanup..."), so a session that outlives such an open
// (an open port keeps it) must not close its client: that would free it
// twice, or close whatever client libjack has placed at the same address.
struct Sessions {
    std::mutex mutex;  // around every jack_client_open and jack_client_close
    std::set<JackClient*> all;
};

// Never destroyed: sessions held by the static device table close after
// every function-local static has gone.
Sessions& TheSessions() {
    static Sessions* sessions = new Sessions;
    return *sessions;
}

}  // namespace

namespace {

// jack_client_open with a deadline: a server that stopped answering holds
// the opener for ever. An open that finishes after the deadline closes its
// client again on its own thread.
jack_client_t* OpenClient(const std::string& clientName) {
    if (g_abandonedOpens.load() > 0) return nullptr;
    struct Pending {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool abandoned = false;
        jack_client_t* client = nullptr;
    };
    auto pending = std::make_shared<Pending>();
    std::thread([pending, clientName] {
        jack_status_t status{};
        // The server name comes from JACK_DEFAULT_SERVER when set.
        jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
        std::lock_guard lock(pending->mutex);
        if (pending->abandoned) {
            if (client != nullptr) jack_client_close(client);
            g_abandonedOpens.fetch_sub(1);
            return;
        }
        pending->client = client;
        pending->done = true;
        pending->finished.notify_all();
    }).detach();
    std::unique_lock lock(pending->mutex);
    if (!pending->finished.wait_for(lock, kOpenPatience, [&] { return pending->done; })) {
        pending->abandoned = true;
        g_abandonedOpens.fetch_add(1);
        g_anyUnanswered.store(true, std::memory_order_release);
        return nullptr;
    }
    return pending->client;
}

}  // namespace

std::shared_ptr<JackClient> JackClient::Open(const std::string& clientName,
                                             std::function<void()> changed) {
    // The layer reports a missing or vanished server by result code.
    SilenceLibjack();
    std::shared_ptr<JackClient> session;
    {
        Sessions& sessions = TheSessions();
        std::lock_guard lock(sessions.mutex);
        bool anyDead = false;
        for (JackClient* s : sessions.all) anyDead = anyDead || s->Dead();
        jack_client_t* client = OpenClient(clientName);
        // Whether or not it found a server, this open has run libjack's
        // clean-up of the clients left from a lost one, live ones included.
        if (anyDead) {
            for (JackClient* s : sessions.all) {
                s->freedByLibjack_ = true;
                s->dead_.store(true, std::memory_order_release);
            }
        }
        if (client == nullptr) return nullptr;
        session.reset(new JackClient(client, std::move(changed)));
        sessions.all.insert(session.get());
    }
    jack_client_t* client = session->client_;
    jack_set_process_callback(client, &JackClient::OnProcess, session.get());
    jack_set_xrun_callback(client, &JackClient::OnXrun, session.get());
    // jackd calls the first, PipeWire's JACK (0.3.65) only the second.
    jack_on_info_shutdown(client, &JackClient::OnShutdown, session.get());
    jack_on_shutdown(client, &JackClient::OnPlainShutdown, session.get());
    jack_set_client_registration_callback(client, &JackClient::OnClient, session.get());
    jack_set_port_registration_callback(client, &JackClient::OnPort, session.get());
    jack_set_port_rename_callback(client, &JackClient::OnRename, session.get());
    auto activated = std::make_shared<std::atomic<bool>>(false);
    session->Request([activated](jack_client_t* c) { activated->store(jack_activate(c) == 0); });
    if (!activated->load()) return nullptr;  // the destructor closes it
    return session;
}

JackClient::~JackClient() {
    Sessions& sessions = TheSessions();
    std::lock_guard lock(sessions.mutex);
    sessions.all.erase(this);
    // Closing a client whose server died is allowed and frees what it holds.
    // One left unanswered keeps its client: a request of ours may still be
    // inside libjack with it.
    if (!freedByLibjack_) Request([](jack_client_t* client) { jack_client_close(client); });
}

bool JackClient::Request(std::function<void(jack_client_t*)> call) {
    if (Unanswered()) return false;
    struct Pending {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();
    std::thread worker([pending, call = std::move(call), client = client_] {
        call(client);
        std::lock_guard lock(pending->mutex);
        pending->done = true;
        pending->finished.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    const bool done =
        pending->finished.wait_for(lock, kRequestPatience, [&] { return pending->done; });
    lock.unlock();
    // A finished request leaves no thread behind; a hung one keeps its own.
    if (done) {
        worker.join();
        return true;
    }
    worker.detach();
    unanswered_.store(true, std::memory_order_release);
    g_anyUnanswered.store(true, std::memory_order_release);
    return false;
}

bool JackClient::AnyUnanswered() {
    return g_anyUnanswered.load(std::memory_order_acquire);
}

int JackClient::OnProcess(jack_nframes_t frames, void* self) noexcept {
    auto* session = static_cast<JackClient*>(self);
    session->cycles_.fetch_add(1, std::memory_order_seq_cst);
    session->CheckLateness(frames);
    session->earlierHandOverFrame_ = session->handOverFrame_;
    session->handedOverEarlier_ = session->handedOver_;
    for (const bool outputs : {true, false}) {
        for (auto& slot : session->slots_) {
            JackEndpoint* endpoint = slot.load(std::memory_order_seq_cst);
            if (endpoint != nullptr && endpoint->IsOutput() == outputs) endpoint->Process(frames);
        }
    }
    session->cycles_.fetch_add(1, std::memory_order_seq_cst);
    return 0;
}

void JackClient::CheckLateness(jack_nframes_t frames) noexcept {
    const jack_nframes_t frame = jack_last_frame_time(client_);
    const jack_time_t start = jack_get_time();
    const jack_nframes_t rate = jack_get_sample_rate(client_);
    const std::uint64_t xruns = xruns_.load(std::memory_order_relaxed);
    // A cycle in time starts one period after the one before; one that
    // starts two periods later or more waited for a late client (or was
    // late itself), and skipped cycles show in the frame times. The xrun
    // callback may come on its own thread somewhat later.
    const jack_time_t period = rate > 0 ? jack_time_t{cycleFrames_} * 1'000'000 / rate : 0;
    const bool late = ranBefore_ && (frame - cycleFrame_ != cycleFrames_ ||
                                     start - cycleStart_ > 2 * period || xruns != xrunsSeen_);
    quietEnded_ = false;
    lateNow_ = late;
    if (late) {
        quietLeft_ = kQuietCycles;
    } else if (quietLeft_ > 0 && --quietLeft_ == 0) {
        quietEnded_ = true;
    }
    xrunsSeen_ = xruns;
    ranBefore_ = true;
    cycleFrames_ = frames;
    cycleFrame_ = frame;
    cycleStart_ = start;
}

int JackClient::OnXrun(void* self) noexcept {
    static_cast<JackClient*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

bool JackClient::HandedOverSince(jack_nframes_t since) const noexcept {
    // Frame times wrap after 2^32 frames; their differences do not.
    return handedOverEarlier_ && static_cast<std::int32_t>(earlierHandOverFrame_ - since) >= 0 &&
           earlierHandOverFrame_ != cycleFrame_;
}

void JackClient::OnShutdown(jack_status_t, const char*, void* self) noexcept {
    auto* session = static_cast<JackClient*>(self);
    session->dead_.store(true, std::memory_order_release);
    session->Changed();
}

void JackClient::OnPlainShutdown(void* self) noexcept {
    OnShutdown(jack_status_t{}, nullptr, self);
}

void JackClient::OnClient(const char*, int, void* self) noexcept {
    static_cast<JackClient*>(self)->Changed();
}

void JackClient::OnPort(jack_port_id_t, int, void* self) noexcept {
    static_cast<JackClient*>(self)->Changed();
}

void JackClient::OnRename(jack_port_id_t, const char*, const char*, void* self) noexcept {
    static_cast<JackClient*>(self)->Changed();
}

void JackClient::Changed() noexcept {
    if (!changed_) return;
    try {
        changed_();
    } catch (...) {
        // Only a note that the lists are stale; nothing to undo.
    }
}

bool JackClient::Attach(JackEndpoint* endpoint) {
    for (auto& slot : slots_) {
        JackEndpoint* none = nullptr;
        if (slot.compare_exchange_strong(none, endpoint, std::memory_order_seq_cst)) return true;
    }
    return false;
}

void JackClient::Detach(JackEndpoint* endpoint) {
    for (auto& slot : slots_) {
        JackEndpoint* expected = endpoint;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
    }
    // A callback that began before the slot was cleared may still hold the
    // endpoint; one that begins later cannot see it. Wait for the former.
    const std::uint64_t seen = cycles_.load(std::memory_order_seq_cst);
    if (seen % 2 == 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (cycles_.load(std::memory_order_seq_cst) == seen && !Dead() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

std::string JackClient::ReservePortName(const std::string& base) {
    std::lock_guard lock(namesMutex_);
    std::string name = base;
    for (int n = 2; names_.count(name) != 0; ++n) name = base + "-" + std::to_string(n);
    names_.insert(name);
    return name;
}

void JackClient::ReleasePortName(const std::string& name) {
    std::lock_guard lock(namesMutex_);
    names_.erase(name);
}

}  // namespace tamrisk::mm
