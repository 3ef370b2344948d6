// Runs the device model over a transport: whole messages in, each reply
// out when it is due.
#pragma once

#include <atomic>
#include <deque>
#include <vector>

#include "tools/devsim/device_model.h"
#include "tools/devsim/device_transport.h"
#include "tools/devsim/frame_log.h"
#include "tools/devsim/sysex_assembler.h"

namespace tamrisk::devsim {

enum class LoopEnd { Completed, DeviceExit, Stopped, ServiceGone, Idle };

class DeviceLoop {
public:
    DeviceLoop(DeviceModel& model, DeviceTransport& transport, FrameLog* log = nullptr);

    // Runs until `stop` is set, the service goes, the model asks to leave or,
    // with `once`, a download has completed and nothing more came for half a
    // second; what is due is sent first. With
    // `once` and `idleLimit` > 0 it also ends when nothing has arrived for
    // that long (a download that can no longer complete).
    LoopEnd Run(const std::atomic<bool>& stop, bool once, Micros idleLimit = 0);

    std::uint64_t SendFailures() const { return sendFailures_; }
    // From the first message's arrival to the last reply's send, on the
    // transport's clock: the dialogue without the host's start and end.
    Micros ActiveTime() const { return lastSend_ > firstArrival_ ? lastSend_ - firstArrival_ : 0; }

private:
    void OnMessage(const std::vector<std::uint8_t>& message, Micros start);
    void SendDue(Micros now);

    DeviceModel& model_;
    DeviceTransport& transport_;
    FrameLog* log_;
    SysExAssembler assembler_;
    std::deque<OutgoingFrame> pending_;
    std::vector<OutgoingFrame> replies_;
    std::vector<ReceivedChunk> chunks_;
    std::uint64_t sendFailures_ = 0;
    Micros firstArrival_ = -1;
    Micros lastSend_ = -1;
};

}  // namespace tamrisk::devsim
