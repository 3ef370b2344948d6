// This process's one JACK client. The process callback serves the open
// connections through a fixed table of slots, so attaching and detaching
// never make it lock or allocate.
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

class JackClient {
public:
    // Connects to the running server (never starts one) without printing;
    // nullptr when there is none. `changed` is called on libjack's
    // notification thread when a client or port comes or goes, and when the
    // server shuts us out.
    static std::shared_ptr<JackClient> Open(const std::string& clientName,
                                            std::function<void()> changed = {});
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    jack_client_t* Client() const { return client_; }
    // The server shut us out or went away; nothing more gets through.
    bool Dead() const { return dead_.load(std::memory_order_acquire); }

    // Runs `call`, a request to the server, with a deadline: a server that
    // stopped answering (stopped, hung) would hold the caller for ever.
    // Past the deadline the call is left to finish on a thread of its own,
    // the session counts as unanswered and no later request is sent to it.
    // False when the call did not finish (or was not made).
    bool Request(std::function<void(jack_client_t*)> call);
    bool Unanswered() const { return unanswered_.load(std::memory_order_acquire); }
    // Some session of this process has been left unanswered.
    static bool AnyUnanswered();

    bool Attach(JackEndpoint* endpoint);
    // Returns once the process callback can no longer be inside `endpoint`.
    void Detach(JackEndpoint* endpoint);

    // Process cycles run so far.
    std::uint64_t Cycles() const { return cycles_.load(std::memory_order_acquire) / 2; }

    // Process thread only. The server's frame time at the start of this
    // cycle; an output notes each cycle in which it handed messages over.
    jack_nframes_t CycleFrame() const noexcept { return cycleFrame_; }
    void NoteHandOver() noexcept {
        handOverFrame_ = cycleFrame_;
        handedOver_ = true;
        answered_ = false;
        answerDropped_ = false;
    }
    // An input passed on events read in this cycle.
    void NoteReplyRead() noexcept {
        if (handedOver_ && handOverFrame_ != cycleFrame_) answered_ = true;
    }
    // Whether some output handed messages over in a cycle from the one that
    // started at frame `since` up to the one before this one: only then can
    // a reply to it be read in this cycle.
    bool HandedOverSince(jack_nframes_t since) const noexcept;

    // After a late cycle (a gap in our cycles' start times or frame times,
    // or an xrun reported) a late client may still read buffers out of turn
    // for a while: the peer may see our last message again and answer it
    // twice, or miss the next one, and what we read may be its old buffer.
    // Until enough cycles in a row have come in time, outputs hand nothing
    // over and inputs drop answers like the last one passed on (from the
    // cycle after the late one: what the late cycle reads is the peer's
    // first answer since it ran); the cycle that ends that lets the output
    // hand its last message over again if its answer may have been dropped.
    bool Quiet() const noexcept { return quietLeft_ > 0; }
    bool InputQuiet() const noexcept { return quietLeft_ > 0 && !lateNow_; }
    bool QuietEnded() const noexcept { return quietEnded_; }
    // An input dropped, in the quiet, what may have been the answer to the
    // latest hand-over.
    void NoteAnswerDropped() noexcept {
        if (handedOver_ && handOverFrame_ != cycleFrame_) answerDropped_ = true;
    }
    // Whether the latest hand-over's answer may have been dropped in the
    // quiet, and nothing was passed on since.
    bool AnswerDropped() const noexcept { return answerDropped_ && !answered_; }

    // A port name of ours not yet in use: "in", then "in-2", ...
    std::string ReservePortName(const std::string& base);
    void ReleasePortName(const std::string& name);

private:
    JackClient(jack_client_t* client, std::function<void()> changed)
        : client_(client), changed_(std::move(changed)) {}
    static int OnProcess(jack_nframes_t frames, void* self) noexcept;
    static int OnXrun(void* self) noexcept;
    // Process thread: whether this cycle came late, and the quiet it starts.
    void CheckLateness(jack_nframes_t frames) noexcept;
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
    std::atomic<bool> dead_{false};
    std::atomic<bool> unanswered_{false};
    // libjack has freed the client itself (see Open); never close it again.
    bool freedByLibjack_ = false;
    // Odd while the callback runs; each cycle adds two.
    std::atomic<std::uint64_t> cycles_{0};
    std::array<std::atomic<JackEndpoint*>, kSlots> slots_{};
    // Process thread only.
    jack_nframes_t cycleFrame_ = 0;
    jack_nframes_t handOverFrame_ = 0;         // the latest cycle with a hand-over
    jack_nframes_t earlierHandOverFrame_ = 0;  // the latest before this cycle
    bool handedOver_ = false;
    bool handedOverEarlier_ = false;
    bool answered_ = false;
    bool answerDropped_ = false;
    bool ranBefore_ = false;
    jack_nframes_t cycleFrames_ = 0;  // the length of the cycle before
    jack_time_t cycleStart_ = 0;      // when the cycle before began (us)
    std::uint32_t quietLeft_ = 0;
    bool quietEnded_ = false;
    bool lateNow_ = false;  // this cycle came late
    std::uint64_t xrunsSeen_ = 0;
    std::atomic<std::uint64_t> xruns_{0};  // counted by the xrun callback
    std::mutex namesMutex_;
    std::set<std::string> names_;
};

}  // namespace tamrisk::mm
