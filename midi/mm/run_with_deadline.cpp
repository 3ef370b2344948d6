/*
 * Runs the call on a second thread and learns of its end through a small state that both threads
 * own, so a call that outlasts the wait still has somewhere to report.
 */
#include "midi/mm/run_with_deadline.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tamrisk::mm {

bool RunWithDeadline(std::function<void()> call, std::chrono::milliseconds patience) {
    struct Pending {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();
    std::thread worker([pending, call = std::move(call)] {
        call();
        // Locked only after the call, so a hung call cannot keep the waiter from giving up.
        std::lock_guard lock(pending->mutex);
        pending->done = true;
        pending->finished.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    const bool done = pending->finished.wait_for(lock, patience, [&] { return pending->done; });
    lock.unlock();
    // A finished call leaves no thread behind; a hung one keeps its own.
    if (done) {
        worker.join();
    } else {
        worker.detach();
    }
    return done;
}

}  // namespace tamrisk::mm
