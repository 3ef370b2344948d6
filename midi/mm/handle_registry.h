// The open ports by handle. A handle is a number that is never reused, so a
// handle of a closed port is refused instead of reaching freed memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tamrisk::mm::detail {

std::uintptr_t NextHandleValue();

template <typename Port>
class HandleRegistry {
public:
    void Insert(std::uintptr_t handle, std::shared_ptr<Port> port) {
        std::lock_guard lock(mutex_);
        ports_[handle] = std::move(port);
    }
    std::shared_ptr<Port> Find(std::uintptr_t handle) const {
        std::lock_guard lock(mutex_);
        auto it = ports_.find(handle);
        return it == ports_.end() ? nullptr : it->second;
    }
    void Erase(std::uintptr_t handle) {
        std::shared_ptr<Port> port;  // released after the lock
        {
            std::lock_guard lock(mutex_);
            auto it = ports_.find(handle);
            if (it == ports_.end()) return;
            port = std::move(it->second);
            ports_.erase(it);
        }
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uintptr_t, std::shared_ptr<Port>> ports_;
};

}  // namespace tamrisk::mm::detail
