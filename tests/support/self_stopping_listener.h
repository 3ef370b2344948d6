// A listener that stops its own input from inside its callback, on the
// backend's delivering thread, at the n-th call: the one way back into an
// input that every backend allows. The same check runs on each backend.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "midi/mm/midi_backend.h"

namespace tamrisk::testing {

class SelfStoppingListener : public mm::InputListener {
public:
    using Calls = std::vector<std::vector<std::uint8_t>>;

    explicit SelfStoppingListener(std::size_t stopAt) : stopAt_(stopAt) {}
    // Before the input starts.
    void Attach(mm::InputConnection* input) { input_ = input; }

    void OnMidiBytes(const std::uint8_t* bytes, std::size_t count) override {
        bool stopNow = false;
        {
            std::lock_guard lock(mutex_);
            calls_.emplace_back(bytes, bytes + count);
            stopNow = calls_.size() == stopAt_;
        }
        if (stopNow) input_->Stop();  // a deadlock stays here
        std::lock_guard lock(mutex_);
        if (stopNow) stopped_ = true;
        changed_.notify_all();
    }

    // True once Stop has returned inside the callback.
    bool WaitUntilStopped(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return stopped_; });
    }
    bool WaitForCalls(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
    }
    Calls Got() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    const std::size_t stopAt_;
    mm::InputConnection* input_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    Calls calls_;
    bool stopped_ = false;
};

// Three messages, the listener stops its input at the third; the input
// started again from outside takes two more. Nothing sent is lost or
// doubled, and the stop returns. `send` puts one message on the way to
// the input; `input` is open with `listener` attached, not yet started.
inline void CheckAListenerStopsItsOwnInput(
    mm::InputConnection& input, SelfStoppingListener& listener,
    const std::function<bool(const std::vector<std::uint8_t>&)>& send) {
    using namespace std::chrono_literals;
    const SelfStoppingListener::Calls messages{
        {0x90, 0x3C, 0x40}, {0x90, 0x3D, 0x41}, {0x90, 0x3E, 0x42}, {0x80, 0x3C, 0x00}, {0xF8}};
    ASSERT_EQ(input.Start(), mm::MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(send(messages[i])) << i;
    ASSERT_TRUE(listener.WaitUntilStopped(5s)) << "Stop inside the callback did not return";
    EXPECT_EQ(listener.Got(), SelfStoppingListener::Calls(messages.begin(), messages.begin() + 3));

    ASSERT_EQ(input.Start(), mm::MMSYSERR_NOERROR);
    for (std::size_t i = 3; i < messages.size(); ++i) ASSERT_TRUE(send(messages[i])) << i;
    ASSERT_TRUE(listener.WaitForCalls(messages.size(), 5s));
    EXPECT_EQ(listener.Got(), messages);
}

}  // namespace tamrisk::testing
