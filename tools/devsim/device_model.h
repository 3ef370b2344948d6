// The device's side of the dialogue, free of any MIDI service: it is fed
// whole received messages with the time they started to arrive and answers
// with the frames to send and the time each is due at the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/devsim/block_store.h"
#include "tools/devsim/device_options.h"
#include "tools/devsim/din_pacing.h"
#include "tools/devsim/frame_check.h"

namespace tamrisk::devsim {

struct OutgoingFrame {
    std::vector<std::uint8_t> bytes;
    // When the host has the whole frame: the wrapper hands it over then.
    Micros due = 0;
};

struct DeviceCounts {
    std::uint64_t frames = 0;                              // messages received
    std::uint64_t badFrames = 0;                           // messages with at least one fault
    std::array<std::uint64_t, kFrameFaultKinds> faults{};  // by FrameFault bit
    std::uint64_t badBlockNumbers = 0;                     // 0, or above the announced count
    std::uint64_t unanswered = 0;                          // valid frames met by silence
    std::uint64_t replies = 0;                             // frames handed out to send
    std::uint64_t dropped = 0;                             // replies left out on purpose
    // The other faults played as asked.
    std::uint64_t corrupted = 0;    // replies sent with a wrong checksum
    std::uint64_t shortSent = 0;    // frames of 6 bytes sent before a reply
    std::uint64_t foreignSent = 0;  // another maker's frames sent before a reply
    std::uint64_t duplicated = 0;   // acknowledgements sent twice
    std::uint64_t lost = 0;         // messages taken as never heard
    std::uint64_t Errors() const;   // all that was wrong with what arrived
};

class DeviceModel {
public:
    explicit DeviceModel(const DeviceOptions& options) : options_(options) {}

    // One whole message that started to arrive at `start`. Replies are
    // appended to `out` in the order they are to be sent.
    void Receive(const std::uint8_t* bytes, std::size_t n, Micros start,
                 std::vector<OutgoingFrame>& out);

    // The device leaves once the replies handed out so far have gone.
    bool ExitRequested() const { return exitRequested_; }
    // Every announced block has arrived and its acknowledgement is handed out.
    bool DownloadComplete() const { return store_.Complete(); }

    const BlockStore& Blocks() const { return store_; }
    const DeviceCounts& Counts() const { return counts_; }
    const DeviceOptions& Options() const { return options_; }
    // One line: blocks received against announced, frames, errors by kind.
    std::string Summary() const;

    // The product information reply and the acknowledgement, as sent.
    static std::vector<std::uint8_t> ProductInfoReply(const std::array<std::uint8_t, 3>& types);
    static std::vector<std::uint8_t> Acknowledgement();

private:
    void Reply(std::vector<std::uint8_t> frame, bool isAck, Micros ready,
               std::vector<OutgoingFrame>& out);
    void Emit(std::vector<std::uint8_t> frame, Micros ready, std::vector<OutgoingFrame>& out);
    bool Silent(Micros now) const;
    void AfterBlock(std::uint32_t number, Micros now);

    DeviceOptions options_;
    BlockStore store_;
    DeviceCounts counts_;
    DinLine fromHost_;
    DinLine toHost_;
    Micros lastDue_ = INT64_MIN;
    std::uint64_t replyNumber_ = 0;
    std::uint64_t ackNumber_ = 0;
    bool silent_ = false;
    Micros silentUntil_ = 0;  // with silentForMs >= 0
    bool exitRequested_ = false;
};

}  // namespace tamrisk::devsim
