#include "midi/mm/backends/jack/jack_client.h"

#include <chrono>
#include <thread>

#include "midi/mm/backends/jack/jack_sessions.h"
#include "midi/mm/backends/jack/silence_libjack.h"
#include "midi/mm/run_with_deadline.h"
#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk::mm {
namespace {

// Long enough for any request a server that answers at all, loaded or not;
// short enough that a program told to stop still ends within seconds.
constexpr auto kRequestPatience = std::chrono::milliseconds(2000);
// Joining a server takes a few more round trips.
constexpr auto kOpenPatience = std::chrono::milliseconds(4000);
// How long Detach waits for a process callback under way to return.
constexpr auto kDetachPatience = std::chrono::seconds(2);

std::atomic<bool> g_anyUnanswered{false};
// Opens given up on that have not returned yet: the server still sleeps.
std::atomic<int> g_abandonedOpens{0};

// jack_client_open with a deadline, with the sessions' lock held. An open
// that finishes after the deadline closes its client again on its own
// thread, under that lock as every close is.
jack_client_t* OpenClient(const std::string& clientName) {
    if (g_abandonedOpens.load() > 0) return nullptr;
    struct Opened {
        std::mutex mutex;
        bool finished = false;
        bool abandoned = false;
        jack_client_t* client = nullptr;
    };
    auto opened = std::make_shared<Opened>();
    RunWithDeadline(
        [opened, clientName] {
            jack_status_t status{};
            // The server name comes from JACK_DEFAULT_SERVER when set.
            jack_client_t* client =
                jack_client_open(clientName.c_str(), JackNoStartServer, &status);
            {
                std::lock_guard lock(opened->mutex);
                opened->finished = true;
                if (!opened->abandoned) {
                    opened->client = client;
                    return;
                }
            }
            if (client != nullptr) {
                auto sessions = jack_sessions::Lock();
                jack_client_close(client);
            }
            g_abandonedOpens.fetch_sub(1);
        },
        kOpenPatience);
    std::lock_guard lock(opened->mutex);
    if (!opened->finished) {
        opened->abandoned = true;
        g_abandonedOpens.fetch_add(1);
        g_anyUnanswered.store(true, std::memory_order_release);
        return nullptr;
    }
    return opened->client;
}

}  // namespace

MMRESULT Refused(const JackClient& session, MMRESULT refused) {
    return session.Dead() || session.Unanswered() ? MMSYSERR_NODRIVER : refused;
}

JackClient::JackClient(jack_client_t* client, std::function<void()> changed,
                       std::shared_ptr<const std::atomic<std::uint64_t>> sentElsewhere)
    : client_(client),
      changed_(std::move(changed)),
      sentElsewhere_(std::move(sentElsewhere)),
      guard_(sentElsewhere_.get()) {}

std::shared_ptr<JackClient> JackClient::Open(
    const std::string& clientName, std::function<void()> changed,
    std::shared_ptr<const std::atomic<std::uint64_t>> sentElsewhere) {
    // The layer reports a missing or vanished server by result code.
    SilenceLibjack();
    std::shared_ptr<JackClient> session;
    {
        auto lock = jack_sessions::Lock();
        jack_client_t* client = nullptr;
        jack_sessions::OpenAmong([&] { client = OpenClient(clientName); });
        if (client == nullptr) return nullptr;
        session.reset(new JackClient(client, std::move(changed), std::move(sentElsewhere)),
                      &JackClient::Release);
        jack_sessions::Add(session.get());
    }
    // libjack keeps these pointers until the client is closed; a session
    // it may still call is therefore never freed (see Release).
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
    if (!activated->load()) return nullptr;  // Release closes it, or keeps it
    return session;
}

void JackClient::Release(JackClient* session) {
    auto lock = jack_sessions::Lock();
    jack_sessions::Remove(session);
    if (session->freedByLibjack_) {
        delete session;
        return;
    }
    // Closing a client whose server died is allowed and frees what it holds.
    // One left unanswered keeps its client, and libjack its pointers to us:
    // a request of ours may still be inside libjack with it.
    const bool closed = session->Request([](jack_client_t* client) { jack_client_close(client); });
    lock.unlock();
    if (closed) {
        delete session;
    } else {
        jack_sessions::KeepAlive(session);
    }
}

void JackClient::FreedByLibjack() {
    freedByLibjack_ = true;
    dead_.store(true, std::memory_order_release);
}

bool JackClient::Request(std::function<void(jack_client_t*)> call) {
    if (Unanswered()) return false;
    if (RunWithDeadline([call = std::move(call), client = client_] { call(client); },
                        kRequestPatience)) {
        return true;
    }
    unanswered_.store(true, std::memory_order_release);
    g_anyUnanswered.store(true, std::memory_order_release);
    return false;
}

jack_port_t* JackClient::RegisterPort(const std::string& name, unsigned long flags) {
    auto port = std::make_shared<std::atomic<jack_port_t*>>(nullptr);
    Request([port, name, flags](jack_client_t* client) {
        port->store(jack_port_register(client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0));
    });
    return port->load();
}

bool JackClient::Connect(const std::string& source, const std::string& destination) {
    auto connected = std::make_shared<std::atomic<bool>>(false);
    Request([connected, source, destination](jack_client_t* client) {
        connected->store(jack_connect(client, source.c_str(), destination.c_str()) == 0);
    });
    return connected->load();
}

void JackClient::UnregisterPort(jack_port_t* port) {
    if (Dead()) return;
    Request([port](jack_client_t* client) {
        jack_port_disconnect(client, port);
        jack_port_unregister(client, port);
    });
}

bool JackClient::AnyUnanswered() {
    return g_anyUnanswered.load(std::memory_order_acquire);
}

int JackClient::OnProcess(jack_nframes_t frames, void* self) noexcept {
    auto* session = static_cast<JackClient*>(self);
    session->cycles_.fetch_add(1, std::memory_order_seq_cst);
    CycleFacts facts;
    facts.startUs = jack_get_time();
    facts.frameTime = jack_last_frame_time(session->client_);
    facts.frames = frames;
    facts.sampleRate = jack_get_sample_rate(session->client_);
    facts.xruns = session->xruns_.load(std::memory_order_relaxed);
    session->guard_.BeginCycle(facts);
    for (const bool outputs : {true, false}) {
        for (auto& slot : session->slots_) {
            JackEndpoint* endpoint = slot.load(std::memory_order_seq_cst);
            if (endpoint != nullptr && endpoint->IsOutput() == outputs) endpoint->Process(frames);
        }
    }
    session->cycles_.fetch_add(1, std::memory_order_seq_cst);
    return 0;
}

int JackClient::OnXrun(void* self) noexcept {
    static_cast<JackClient*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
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
    const auto deadline = std::chrono::steady_clock::now() + kDetachPatience;
    while (cycles_.load(std::memory_order_seq_cst) == seen && !Dead()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            DebugTrace(trace_texts::kJackCallbackStuck);
            return;
        }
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
