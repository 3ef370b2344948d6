// This process's one JACK client. The process callback serves the open
// connections through a fixed table of slots, so attaching and detaching
// never make it lock or allocate; it tells the late-cycle guard of each
// cycle (see LateCycleGuard).
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "midi/mm/backends/jack/late_cycle_guard.h"
#include "midi/mm/mm_api.h"

namespace tamrisk::mm {

// What the process callback calls for each open connection.
class JackEndpoint {
public:
    virtual ~JackEndpoint() = default;
    // On JACK's real-time thread: no allocation, no locks, no system calls
    // that may block.
    virtual void Process(jack_nframes_t frames) noexcept = 0;
    // Outputs are served before inputs in each cycle, so that a message sent
    // in answer to input read in a cycle is handed over in a later one.
    virtual bool IsOutput() const noexcept = 0;
};

class JackClient;

// The result of an open that the server refused or left unanswered:
// `refused` while it is there and answers.
MMRESULT Refused(const JackClient& session, MMRESULT refused);

class JackClient {
public:
    // Connects to the running server (never starts one) without printing;
    // nullptr when there is none. `changed` is called on libjack's
    // notification thread when a client or port comes or goes, and when the
    // server shuts us out. `sentElsewhere` counts the messages the layer
    // hands to other services (see LateCycleGuard).
    static std::shared_ptr<JackClient> Open(
        const std::string& clientName, std::function<void()> changed = {},
        std::shared_ptr<const std::atomic<std::uint64_t>> sentElsewhere = {});
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    jack_client_t* Client() const { return client_; }
    // The server shut us out or went away; nothing more gets through.
    bool Dead() const { return dead_.load(std::memory_order_acquire); }
    // libjack has closed and freed the client itself (see jack_sessions.h):
    // it is never closed again. With the sessions' lock held.
    void FreedByLibjack();

    // Runs `call`, a request to the server, with a deadline: a server that
    // stopped answering (stopped, hung) would hold the caller for ever.
    // Past the deadline the call is left to finish on a thread of its own,
    // the session counts as unanswered and no later request is sent to it.
    // False when the call did not finish (or was not made). What `call`
    // writes must be its own: capture shared state, never the caller's.
    bool Request(std::function<void(jack_client_t*)> call);
    bool Unanswered() const { return unanswered_.load(std::memory_order_acquire); }
    // Requests of the opens: a MIDI port of ours (nullptr when refused or
    // unanswered), and a connection between two ports.
    jack_port_t* RegisterPort(const std::string& name, unsigned long flags);
    bool Connect(const std::string& source, const std::string& destination);
    // Disconnects and unregisters a port of ours (when the server is there).
    void UnregisterPort(jack_port_t* port);
    // Some session of this process has been left unanswered.
    static bool AnyUnanswered();

    bool Attach(JackEndpoint* endpoint);
    // Returns once the process callback can no longer be inside `endpoint`,
    // or after a deadline (traced) when the callback never comes back.
    void Detach(JackEndpoint* endpoint);

    // Process cycles run so far.
    std::uint64_t Cycles() const { return cycles_.load(std::memory_order_acquire) / 2; }
    // Process thread only.
    LateCycleGuard& Guard() noexcept { return guard_; }

    // A port name of ours not yet in use: "in", then "in-2", ...
    std::string ReservePortName(const std::string& base);
    void ReleasePortName(const std::string& name);

private:
    JackClient(jack_client_t* client, std::function<void()> changed,
               std::shared_ptr<const std::atomic<std::uint64_t>> sentElsewhere);
    ~JackClient() = default;
    // The shared pointer's deleter: closes the client and frees the
    // session, or keeps it for good while libjack may still call into it.
    static void Release(JackClient* session);
    static int OnProcess(jack_nframes_t frames, void* self) noexcept;
    static int OnXrun(void* self) noexcept;
    static void OnShutdown(jack_status_t code, const char* reason, void* self) noexcept;
    static void OnPlainShutdown(void* self) noexcept;
    static void OnClient(const char* name, int registered, void* self) noexcept;
    static void OnPort(jack_port_id_t port, int registered, void* self) noexcept;
    static void OnRename(jack_port_id_t port, const char* before, const char* after,
                         void* self) noexcept;
    void Changed() noexcept;

    static constexpr std::size_t kSlots = 16;
    jack_client_t* client_;
    std::function<void()> changed_;
    std::shared_ptr<const std::atomic<std::uint64_t>> sentElsewhere_;
    std::atomic<bool> dead_{false};
    std::atomic<bool> unanswered_{false};
    bool freedByLibjack_ = false;  // under the sessions' lock
    // Odd while the callback runs; each cycle adds two.
    std::atomic<std::uint64_t> cycles_{0};
    std::array<std::atomic<JackEndpoint*>, kSlots> slots_{};
    std::atomic<std::uint64_t> xruns_{0};  // counted by the xrun callback
    LateCycleGuard guard_;                 // process thread only
    std::mutex namesMutex_;
    std::set<std::string> names_;
};

}  // namespace tamrisk::mm
