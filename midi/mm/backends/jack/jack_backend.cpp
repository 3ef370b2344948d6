#include "midi/mm/backends/jack/jack_backend.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "midi/mm/backends/jack/jack_client.h"
#include "midi/mm/backends/jack/jack_input.h"
#include "midi/mm/backends/jack/jack_output.h"
#include "midi/mm/backends/jack/jack_port_list.h"
#include "midi/mm/client_name.h"
#include "midi/mm/port_change_hook.h"

namespace tamrisk::mm {
namespace {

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
        std::shared_ptr<JackClient> session = Session();
        if (session == nullptr) return {};
        return JackWritersTo(*session, destination.id);
    }

    bool Unanswered() const override { return JackClient::AnyUnanswered(); }
    LateCycleRepairs Repairs() const override {
        return {JackInput::DroppedInProcess(), JackOutput::HandedAgainInProcess()};
    }

    ServiceState State() override {
        // The name libjack joins: the environment's, or its default.
        const char* named = std::getenv("JACK_DEFAULT_SERVER");
        const std::string server =
            "'" + std::string(named != nullptr && *named != '\0' ? named : "default") + "'";
        if (Unanswered()) return {"JACK", false, "server " + server + " does not answer"};
        if (Session() == nullptr) return {"JACK", false, "no server " + server};
        return {"JACK", true, "running (server " + server + ")"};
    }

    void NoteSentElsewhere() override { sentElsewhere_->fetch_add(1, std::memory_order_release); }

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
            session_ = JackClient::Open(
                clientName_, [hook = hook_] { hook->Call(); }, sentElsewhere_);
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

    std::vector<PortInfo> List(unsigned long direction) {
        std::shared_ptr<JackClient> session = Session();
        if (session == nullptr) return {};
        return ListJackPorts(*session, direction);
    }

    std::string clientName_;
    std::mutex mutex_;
    std::shared_ptr<JackClient> session_;
    std::shared_ptr<PortChangeHook> hook_ = std::make_shared<PortChangeHook>();
    // Messages the layer handed to other services; sessions read it.
    std::shared_ptr<std::atomic<std::uint64_t>> sentElsewhere_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool stopWatching_ = true;
    std::thread watcher_;
};

}  // namespace

std::shared_ptr<Backend> MakeJackBackend() {
    return MakeJackBackend(DefaultClientName());
}

std::shared_ptr<Backend> MakeJackBackend(const std::string& clientName) {
    return std::make_shared<JackBackend>(clientName);
}

}  // namespace tamrisk::mm
