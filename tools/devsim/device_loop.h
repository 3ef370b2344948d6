// Runs the device model over a transport: whole messages in, each reply
// out when it is due.
#pragma once

#include <atomic>
#include <deque>
#include <optional>
#include <vector>

#include "tools/devsim/device_model.h"
#include "tools/devsim/device_transport.h"
#include "tools/devsim/frame_log.h"
#include "tools/devsim/sysex_assembler.h"

namespace tamrisk::devsim {

enum class LoopEnd { Completed, DeviceExit, Stopped, ServiceGone, Idle };

// Why a device with the whole download left: no host was connected any more,
// the bound after the host's last message passed, or (where the service
// cannot tell who is connected) half a second passed without a message.
enum class Departure { NoHost, Bound, Quiet };

class DeviceLoop {
public:
    DeviceLoop(DeviceModel& model, DeviceTransport& transport, FrameLog* log = nullptr);

    // Runs until `stop` is set, the service goes, the model asks to leave or,
    // with `once`, a download has completed and the device may leave (see
    // Departure); what is due is sent first. Until then it answers a host
    // whose last acknowledgement was lost and sends the last block again at
    // its retry tick. With `once` and `idleLimit` > 0 it also ends when
    // nothing has arrived for that long (a download that can no longer
    // complete).
    LoopEnd Run(const std::atomic<bool>& stop, bool once, Micros idleLimit = 0);

    // After a completed download with `once`: why the device left, and how
    // long it stayed after it had answered the whole download.
    std::optional<Departure> Departed() const { return departure_; }
    Micros Lingered() const { return lingered_; }

    std::uint64_t SendFailures() const { return sendFailures_; }
    // From the first message's arrival to the last reply's send, on the
    // transport's clock: the dialogue without the host's start and end.
    Micros ActiveTime() const { return lastSend_ > firstArrival_ ? lastSend_ - firstArrival_ : 0; }

private:
    void OnMessage(const std::vector<std::uint8_t>& message, Micros start);
    void SendDue(Micros now);
    std::optional<Departure> MayLeave(Micros now, Micros lastArrival);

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
    Micros completedAt_ = -1;
    Micros nextHostCheck_ = 0;
    std::optional<bool> hostConnected_;
    std::optional<Departure> departure_;
    Micros lingered_ = 0;
};

}  // namespace tamrisk::devsim
