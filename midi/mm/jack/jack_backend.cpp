#include "midi/mm/jack/jack_backend.h"

#include <jack/jack.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "midi/mm/jack/jack_client.h"
#include "midi/mm/jack/jack_input.h"
#include "midi/mm/jack/jack_output.h"
#include "midi/mm/port_change_hook.h"

namespace tamrisk::mm {
namespace {

constexpr const char* kClientName = "tamrisk-flash";
// How often a watched backend without a server looks for one.
constexpr auto kRejoinInterval = std::chrono::milliseconds(250);

class JackBackend final : public Backend {
public:
    explicit JackBackend(std::string clientName) : clientName_(std::move(clientName)) {}
    ~JackBackend() override { WatchPorts({}); }

    const char* Name() const override { return "JACK"; }

    std::vector<PortInfo> ListInputs() override { return List(JackPortIsOutput); }
    std::vector<PortInfo> ListOutputs() override { return List(JackPortIsInput); }

    MMRESULT OpenInput(const PortInfo& port, InputListener& listener,
                       std::unique_ptr<InputConnection>& connection) override {
        std::shared_ptr<JackClient> session = Session();
        if (session == nullptr) return MMSYSERR_NOTENABLED;
        return JackInput::Open(std::move(session), port.id, listener, connection);
    }

    MMRESULT OpenOutput(const PortInfo& port,
                        std::unique_ptr<OutputConnection>& connection) override {
        std::shared_ptr<JackClient> session = Session();
        if (session == nullptr) return MMSYSERR_NOTENABLED;
        return JackOutput::Open(std::move(session), port.id, connection);
    }

    std::vector<std::string> WritersTo(const PortInfo& destination) override {
        std::vector<std::string> writers;
        std::shared_ptr<JackClient> session = Session();
        if (session == nullptr) return writers;
        jack_client_t* client = session->Client();
        jack_port_t* port = jack_port_by_name(client, destination.id.c_str());
        if (port == nullptr) return writers;
        const char** names = jack_port_get_all_connections(client, port);
        if (names == nullptr) return writers;
        for (const char** name = names; *name != nullptr; ++name) {
            jack_port_t* writer = jack_port_by_name(client, *name);
            if (writer != nullptr && jack_port_is_mine(client, writer)) continue;
            writers.emplace_back(*name);
        }
        jack_free(names);
        return writers;
    }

    bool Unanswered() const override { return JackClient::AnyUnanswered(); }

    // The session's callbacks report clients and ports that come and go and
    // the server's shutdown; while watched, a thread looks for a server
    // whenever there is none, so a server started (again) later is joined
    // and its ports announced without anyone asking for a list.
    void WatchPorts(std::function<void()> changed) override {
        const bool watch = static_cast<bool>(changed);
        hook_->Set(std::move(changed));
        {
            std::lock_guard lock(watchMutex_);
            if (watch == watcher_.joinable()) return;
            stopWatching_ = !watch;
        }
        if (watch) {
            watcher_ = std::thread([this] { LookForServer(); });
        } else {
            watchWake_.notify_all();
            watcher_.join();
        }
    }

private:
    // The client, opened on first use; after the server went away a new
    // one is tried, so a restarted server is found again. Connections keep
    // the old one alive until they close.
    std::shared_ptr<JackClient> Session() {
        std::lock_guard lock(mutex_);
        return SessionLocked();
    }

    std::shared_ptr<JackClient> SessionLocked() {
        if (session_ != nullptr && session_->Dead()) session_.reset();
        if (session_ == nullptr) {
            // The hook outlives the backend in sessions that open ports keep.
            session_ = JackClient::Open(clientName_, [hook = hook_] { hook->Call(); });
        }
        return session_;
    }

    void LookForServer() {
        std::unique_lock wait(watchMutex_);
        while (!stopWatching_) {
            wait.unlock();
            bool joined = false;
            {
                std::lock_guard lock(mutex_);
                const bool had = session_ != nullptr && !session_->Dead();
                joined = !had && SessionLocked() != nullptr;
            }
            if (joined) hook_->Call();
            wait.lock();
            watchWake_.wait_for(wait, kRejoinInterval, [this] { return stopWatching_; });
        }
    }

    // Other clients' MIDI ports with `direction` (theirs), in the server's
    // order.
    std::vector<PortInfo> List(unsigned long direction) {
        std::vector<PortInfo> ports;
        std::shared_ptr<JackClient> session = Session();
        if (session == nullptr) return ports;
        jack_client_t* client = session->Client();
        const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, direction);
        if (names == nullptr) return ports;
        for (const char** name = names; *name != nullptr; ++name) {
            jack_port_t* port = jack_port_by_name(client, *name);
            if (port == nullptr || jack_port_is_mine(client, port)) continue;
            PortInfo info;
            info.id = *name;
            info.name = *name;
            info.technology =
                (jack_port_flags(port) & JackPortIsPhysical) != 0 ? MOD_MIDIPORT : MOD_SWSYNTH;
            ports.push_back(std::move(info));
        }
        jack_free(names);
        return ports;
    }

    std::string clientName_;
    std::mutex mutex_;
    std::shared_ptr<JackClient> session_;
    std::shared_ptr<PortChangeHook> hook_ = std::make_shared<PortChangeHook>();
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool stopWatching_ = true;
    std::thread watcher_;
};

}  // namespace

std::shared_ptr<Backend> MakeJackBackend() {
    return MakeJackBackend(kClientName);
}

std::shared_ptr<Backend> MakeJackBackend(const std::string& clientName) {
    return std::make_shared<JackBackend>(clientName);
}

}  // namespace tamrisk::mm
