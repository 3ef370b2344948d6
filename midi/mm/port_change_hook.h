// A backend's port-change function (see Backend::WatchPorts): called from
// the backend's threads, replaced from others; replacing it waits for a
// call in progress, so none runs after an empty one is set.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace tamrisk::mm {

class PortChangeHook {
public:
    void Set(std::function<void()> changed) {
        std::lock_guard lock(mutex_);
        changed_ = std::move(changed);
    }
    bool Watched() {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(changed_);
    }
    void Call() {
        std::lock_guard lock(mutex_);
        if (changed_) changed_();
    }

private:
    std::mutex mutex_;
    std::function<void()> changed_;
};

}  // namespace tamrisk::mm
