// Watches the system's MIDI device lists by looking at them at a fixed
// period: the system sends no notice of MIDI devices to a message-only
// window, and a look at the lists is cheap and bounded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamrisk::mm {

struct DeviceLists {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    bool operator==(const DeviceLists&) const = default;
};

// The names of the devices the system lists now, by device number.
DeviceLists TakeDeviceLists();

class DeviceListWatch {
public:
    using Look = std::function<DeviceLists()>;
    using Changed = std::function<void()>;
    // Looks once at once, then every `period` on a thread of its own, and
    // calls `changed` there whenever the lists differ from the last look.
    DeviceListWatch(Look look, std::chrono::milliseconds period, Changed changed);
    // Returns once no call of `changed` can still be made.
    ~DeviceListWatch();
    DeviceListWatch(const DeviceListWatch&) = delete;
    DeviceListWatch& operator=(const DeviceListWatch&) = delete;

private:
    void Run();

    Look look_;
    std::chrono::milliseconds period_;
    Changed changed_;
    DeviceLists last_;
    std::mutex mutex_;
    std::condition_variable stopRequested_;
    bool stopping_ = false;
    std::thread thread_;  // last: started once the rest is in place
};

}  // namespace tamrisk::mm
