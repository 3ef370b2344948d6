// The device model behind the loopback backend's ports, so in-process tests
// and benchmarks talk to the same device as the JACK program.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "midi/mm/backends/loopback/loopback_backend.h"
#include "tools/devsim/device_model.h"
#include "tools/devsim/sysex_assembler.h"

namespace tamrisk::devsim {

class LoopbackDeviceModel final : public mm::LoopbackDevice {
public:
    explicit LoopbackDeviceModel(const DeviceOptions& options);

    void OnMessage(const std::uint8_t* bytes, std::size_t count,
                   mm::LoopbackReplies& replies) override;

    // Runs `fn` with the model while no message is being handled.
    void Inspect(const std::function<void(const DeviceModel&)>& fn) const;

private:
    using Clock = mm::LoopbackReplies::Clock;
    mutable std::mutex mutex_;
    DeviceModel model_;
    SysExAssembler assembler_;
    const Clock::time_point epoch_ = Clock::now();
    mm::LoopbackReplies* replies_ = nullptr;  // during OnMessage only
    std::vector<OutgoingFrame> out_;
};

}  // namespace tamrisk::devsim
