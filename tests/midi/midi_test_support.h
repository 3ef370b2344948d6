// Fixtures for the MIDI layer's tests: a notification window that the test
// pumps on its own thread, a captured trace, and the loopback service
// installed as the only backend.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/mm/backends/loopback/loopback_backend.h"
#include "midi/mm/midi_backend.h"
#include "midi/mm/mm_api.h"
#include "midi/mm/mm_fault_injection.h"
#include "tests/support/trace_capture.h"
#include "trace/debug_trace.h"

namespace tamrisk::testing {

using namespace std::chrono_literals;

struct Notification {
    mm::UINT message;
    mm::DWORD_PTR handle;
    mm::DWORD_PTR param;
    mm::MIDIHDR* Header() const { return reinterpret_cast<mm::MIDIHDR*>(param); }
};

// Queues what the layer posts, from any thread; the test takes or pumps it.
class QueuedWindow : public mm::NotificationWindow {
public:
    void PostNotification(mm::UINT message, mm::DWORD_PTR handle, mm::DWORD_PTR param) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({message, handle, param});
        }
        changed_.notify_all();
    }

    // Waits until at least `count` notifications are queued.
    bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return queue_.size() >= count; });
    }

    std::vector<Notification> Take() {
        std::lock_guard lock(mutex_);
        std::vector<Notification> taken(queue_.begin(), queue_.end());
        queue_.clear();
        return taken;
    }

    // Delivers one at a time, outside the lock, also what is posted meanwhile.
    std::size_t Pump(const std::function<void(const Notification&)>& deliver) {
        std::size_t delivered = 0;
        for (;;) {
            Notification next{};
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return delivered;
                next = queue_.front();
                queue_.pop_front();
            }
            deliver(next);
            ++delivered;
        }
    }

    mm::DWORD_PTR AsCallback() { return reinterpret_cast<mm::DWORD_PTR>(this); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Notification> queue_;
};

// A backend with fixed lists, for numbering and listing.
class FixedBackend : public mm::Backend {
public:
    FixedBackend(std::vector<mm::PortInfo> inputs, std::vector<mm::PortInfo> outputs)
        : inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}
    const char* Name() const override { return "Fixed"; }
    std::vector<mm::PortInfo> ListInputs() override { return inputs_; }
    std::vector<mm::PortInfo> ListOutputs() override { return outputs_; }
    mm::MMRESULT OpenInput(const mm::PortInfo& port, mm::InputListener&,
                           std::unique_ptr<mm::InputConnection>&) override {
        openedInputs.push_back(port.id);
        return mm::MMSYSERR_NOTENABLED;
    }
    mm::MMRESULT OpenOutput(const mm::PortInfo& port,
                            std::unique_ptr<mm::OutputConnection>&) override {
        openedOutputs.push_back(port.id);
        return mm::MMSYSERR_NOTENABLED;
    }
    std::vector<mm::PortInfo> inputs_;
    std::vector<mm::PortInfo> outputs_;
    std::vector<std::string> openedInputs;
    std::vector<std::string> openedOutputs;
};

// The loopback service as the only backend; no fault armed on entry or exit.
class LoopbackFixture : public ::testing::Test {
protected:
    void SetUp() override { mm::SetBackends({loopback_}); }
    void TearDown() override { mm::SetBackends({}); }

    // Queues raw bytes for the input and waits until they were handed over.
    void Inject(const std::vector<std::uint8_t>& bytes) {
        loopback_->Send(bytes.data(), bytes.size());
        ASSERT_TRUE(loopback_->WaitUntilDelivered(20s));
    }

    mm::testing::ScopedFaults faults_;
    std::shared_ptr<mm::LoopbackBackend> loopback_ = std::make_shared<mm::LoopbackBackend>();
    QueuedWindow window_;
};

// F0, counting data bytes, F7: `length` bytes in all.
inline std::vector<std::uint8_t> SysEx(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 1; i + 1 < length; ++i) bytes[i] = static_cast<std::uint8_t>(i & 0x7F);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

}  // namespace tamrisk::testing
