// How every backend calls an input's listener. Its delivering thread holds
// the lock around each call, so that Stop from another thread waits for a
// delivery in progress and none follows once it returns. The listener may
// stop (or start) its own input from inside the call: on the delivering
// thread the lock is its caller's already and is not taken again, and the
// started flag, read before each call, keeps the next one from being made.
//
// A check of the thread rather than a recursive mutex: it admits exactly
// that one way back in, where a recursive mutex lets any call that happens
// to run on the thread through, unseen; and the lock stays a plain mutex.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace tamrisk::mm {

class DeliveryLock {
public:
    // Called by the delivering thread itself, before its first delivery.
    void BindToThisThread() { deliverer_.store(std::this_thread::get_id()); }

    // The delivering thread, around the listener's calls. It calls a
    // listener only with this lock held.
    [[nodiscard]] std::unique_lock<std::mutex> ForDelivery() {
        return std::unique_lock<std::mutex>(mutex_);
    }

    // Start, Stop and the like: held on return, except on the delivering
    // thread, where the caller is a listener inside a delivery that holds
    // it already.
    [[nodiscard]] std::unique_lock<std::mutex> ForChange() {
        if (OnDeliveringThread()) return std::unique_lock<std::mutex>(mutex_, std::defer_lock);
        return std::unique_lock<std::mutex>(mutex_);
    }

    bool OnDeliveringThread() const { return deliverer_.load() == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> deliverer_{};
};

}  // namespace tamrisk::mm
