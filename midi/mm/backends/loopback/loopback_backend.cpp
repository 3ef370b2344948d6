/*
 * Joins a MIDI output to a MIDI input inside the process. Bytes sent go to the LoopbackDevice on
 * the sender's own thread; replies queued through SendAt wait in a queue ordered by due time, and
 * one worker thread hands them to the input's listener. The backend, its worker and the open
 * connections share one State. It has separate locks for the settings, the queue and the listener,
 * and the code here lets go of one before it takes the next.
 */
#include "midi/mm/backends/loopback/loopback_backend.h"

#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>

#include "midi/mm/delivery_lock.h"

namespace tamrisk::mm {
namespace {

constexpr const char* kInputId = "loopback:in";
constexpr const char* kOutputId = "loopback:out";

struct Pending {
    LoopbackReplies::Clock::time_point due;
    std::uint64_t order;
    std::vector<std::uint8_t> bytes;
};

// priority_queue keeps its greatest element on top, so the comparison is turned round to bring up
// the earliest due time. Replies due at the same moment leave in the order they were queued: of
// orders 4 and 5, 4 comes first.
struct LaterFirst {
    bool operator()(const Pending& a, const Pending& b) const {
        return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
};

}  // namespace

struct LoopbackBackend::State {
    // Guards the device, the faults, the record and the open flags.
    mutable std::mutex mutex;
    std::shared_ptr<LoopbackDevice> device;
    MMRESULT sendFailure = MMSYSERR_NOERROR;
    unsigned sendFailures = 0;
    bool available = true;
    bool inputOpen = false;
    bool outputOpen = false;
    std::size_t sentCount = 0;
    bool keepSent = false;
    std::vector<std::vector<std::uint8_t>> sent;

    // The reply queue, read by the worker.
    std::mutex queueMutex;
    // Signals both ways: new work or a stop to the worker, progress to WaitUntilDelivered. Hence
    // notify_all, since waking a single waiter could pick the wrong one.
    std::condition_variable queueChanged;
    std::priority_queue<Pending, std::vector<Pending>, LaterFirst> queue;
    // Serves both as the next reply's order number and as the total that `finished` catches up
    // with.
    std::uint64_t queued = 0;
    std::uint64_t finished = 0;  // delivered, lost or cancelled
    bool stopping = false;

    // Held by the worker while bytes are handed to the listener; guards
    // the two fields after it.
    DeliveryLock delivery;
    InputListener* listener = nullptr;
    bool started = false;

    // A reply that falls due while the input is closed or stopped is dropped, not kept for a later
    // Start. Run counts it as finished all the same, so waiters are not held up by it.
    void Deliver(const std::vector<std::uint8_t>& bytes) {
        auto lock = delivery.ForDelivery();
        if (listener != nullptr && started) listener->OnMidiBytes(bytes.data(), bytes.size());
    }

    void Run() {
        delivery.BindToThisThread();
        std::unique_lock lock(queueMutex);
        for (;;) {
            // Tested before the queue, so replies still waiting when the backend is destroyed are
            // not delivered.
            if (stopping) return;
            if (queue.empty()) {
                queueChanged.wait(lock);
                continue;
            }
            const auto due = queue.top().due;
            if (Clock::now() < due) {
                // A new reply wakes this early and the loop looks at the top again: while waiting
                // for one due in 50 ms, a reply due in 10 ms takes its place.
                queueChanged.wait_until(lock, due);
                continue;
            }
            // priority_queue gives only const access; the copy is small.
            Pending next = queue.top();
            queue.pop();
            // The queue is unlocked during the delivery so that the listener can cause new replies
            // to be queued without a deadlock. The popped reply is in neither the queue nor
            // `finished` until the call returns, so CancelPending cannot count it a second time.
            lock.unlock();
            Deliver(next.bytes);
            lock.lock();
            ++finished;
            queueChanged.notify_all();
        }
    }
};

namespace {

class LoopbackInput final : public InputConnection {
public:
    explicit LoopbackInput(std::shared_ptr<LoopbackBackend::State> state)
        : state_(std::move(state)) {}
    ~LoopbackInput() override {
        {
            // The listener is cleared before inputOpen is. The other way round, a new OpenInput
            // could set its listener in between and lose it here.
            auto lock = state_->delivery.ForChange();
            state_->listener = nullptr;
            state_->started = false;
        }
        std::lock_guard lock(state_->mutex);
        state_->inputOpen = false;
    }
    MMRESULT Start() override {
        auto lock = state_->delivery.ForChange();
        state_->started = true;
        return MMSYSERR_NOERROR;
    }
    void Stop() override {
        // Waits for a delivery in progress, unless the listener stops us.
        auto lock = state_->delivery.ForChange();
        state_->started = false;
    }

private:
    std::shared_ptr<LoopbackBackend::State> state_;
};

// Shares the State but refers to the backend itself for replies, so the backend must outlive any
// Send.
class LoopbackOutput final : public OutputConnection {
public:
    LoopbackOutput(std::shared_ptr<LoopbackBackend::State> state, LoopbackReplies& replies)
        : state_(std::move(state)), replies_(replies) {}
    ~LoopbackOutput() override {
        std::lock_guard lock(state_->mutex);
        state_->outputOpen = false;
    }
    MMRESULT Send(const std::uint8_t* bytes, std::size_t count) override {
        std::shared_ptr<LoopbackDevice> device;
        {
            std::lock_guard lock(state_->mutex);
            // A send that is made to fail is neither counted nor recorded, and the device does not
            // see it.
            if (state_->sendFailures > 0) {
                --state_->sendFailures;
                return state_->sendFailure;
            }
            ++state_->sentCount;
            if (state_->keepSent) state_->sent.emplace_back(bytes, bytes + count);
            // This copy keeps the device alive through OnMessage even if SetDevice drops it
            // meanwhile.
            device = state_->device;
        }
        // Not under the lock: the device may queue replies or be swapped.
        if (device) device->OnMessage(bytes, count, replies_);
        return MMSYSERR_NOERROR;
    }
    // Send has handed its bytes over by the time it returns, so nothing is left to wait for;
    // replies still queued do not count.
    MMRESULT Drain(UINT /*timeoutMs*/) override { return MMSYSERR_NOERROR; }

private:
    std::shared_ptr<LoopbackBackend::State> state_;
    LoopbackReplies& replies_;
};

}  // namespace

// The worker is started here and joined in the destructor; it is the only
// thread of the backend.
LoopbackBackend::LoopbackBackend(std::shared_ptr<LoopbackDevice> device)
    : state_(std::make_shared<State>()) {
    state_->device = std::move(device);
    worker_ = std::thread([state = state_] { state->Run(); });
}

LoopbackBackend::~LoopbackBackend() {
    {
        std::lock_guard lock(state_->queueMutex);
        // Set under the queue's mutex: otherwise the worker could test the flag, miss the
        // notification and sleep on, and join would not return.
        state_->stopping = true;
    }
    state_->queueChanged.notify_all();
    worker_.join();
}

void LoopbackBackend::SetDevice(std::shared_ptr<LoopbackDevice> device) {
    std::lock_guard lock(state_->mutex);
    state_->device = std::move(device);
}

// The bytes are copied, so the caller's buffer is free again on return. A due time already past
// means delivery as soon as the worker gets to it.
void LoopbackBackend::SendAt(Clock::time_point due, const std::uint8_t* bytes, std::size_t count) {
    {
        std::lock_guard lock(state_->queueMutex);
        state_->queue.push(
            {due, state_->queued++, std::vector<std::uint8_t>(bytes, bytes + count)});
    }
    state_->queueChanged.notify_all();
}

void LoopbackBackend::CancelPending() {
    std::lock_guard lock(state_->queueMutex);
    // Cancelled replies count as finished, or WaitUntilDelivered would sit out its whole timeout
    // for them.
    state_->finished += state_->queue.size();
    state_->queue = {};
    state_->queueChanged.notify_all();
}

bool LoopbackBackend::WaitUntilDelivered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->queueMutex);
    // The target is fixed at the call, so later replies do not raise it. With 5 queued and 3
    // finished, the wait ends when two more have finished; on a timeout the result is false.
    const std::uint64_t target = state_->queued;
    return state_->queueChanged.wait_for(lock, timeout, [&] { return state_->finished >= target; });
}

// Replaces an earlier setting. With a count of 2 the next two sends return `code` and the third
// goes through; a count of 0 ends the failures.
void LoopbackBackend::FailSends(MMRESULT code, unsigned count) {
    std::lock_guard lock(state_->mutex);
    state_->sendFailure = code;
    state_->sendFailures = count;
}

void LoopbackBackend::SetAvailable(bool available) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->available == available) return;
        state_->available = available;
    }
    // Called only on a real change, and after the mutex is released, so that the hook may list the
    // ports again.
    hook_.Call();
}

std::size_t LoopbackBackend::SentCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->sentCount;
}

// Turning this off stops the recording but leaves what is already in `sent`.
void LoopbackBackend::KeepSent(bool keep) {
    std::lock_guard lock(state_->mutex);
    state_->keepSent = keep;
}

std::vector<std::vector<std::uint8_t>> LoopbackBackend::Sent() const {
    std::lock_guard lock(state_->mutex);
    return state_->sent;
}

bool LoopbackBackend::InputOpen() const {
    std::lock_guard lock(state_->mutex);
    return state_->inputOpen;
}

bool LoopbackBackend::OutputOpen() const {
    std::lock_guard lock(state_->mutex);
    return state_->outputOpen;
}

std::vector<PortInfo> LoopbackBackend::ListInputs() {
    std::lock_guard lock(state_->mutex);
    if (!state_->available) return {};
    return {PortInfo{kInputId, kInputName, MOD_MIDIPORT}};
}

std::vector<PortInfo> LoopbackBackend::ListOutputs() {
    std::lock_guard lock(state_->mutex);
    if (!state_->available) return {};
    return {PortInfo{kOutputId, kOutputName, MOD_MIDIPORT}};
}

MMRESULT LoopbackBackend::OpenInput(const PortInfo& port, InputListener& listener,
                                    std::unique_ptr<InputConnection>& connection) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->available) return MMSYSERR_NODRIVER;
        if (port.id != kInputId) return MIDIERR_NODEVICE;
        if (state_->inputOpen) return MMSYSERR_ALLOCATED;
        // Tested and set under one lock, so of two callers at once only one gets the port. The
        // connection's destructor clears the flag.
        state_->inputOpen = true;
    }
    {
        auto lock = state_->delivery.ForChange();
        state_->listener = &listener;
        // Nothing reaches the new listener until Start is called.
        state_->started = false;
    }
    connection = std::make_unique<LoopbackInput>(state_);
    return MMSYSERR_NOERROR;
}

MMRESULT LoopbackBackend::OpenOutput(const PortInfo& port,
                                     std::unique_ptr<OutputConnection>& connection) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->available) return MMSYSERR_NODRIVER;
        if (port.id != kOutputId) return MIDIERR_NODEVICE;
        if (state_->outputOpen) return MMSYSERR_ALLOCATED;
        state_->outputOpen = true;
    }
    connection = std::make_unique<LoopbackOutput>(state_, *this);
    return MMSYSERR_NOERROR;
}

}  // namespace tamrisk::mm
