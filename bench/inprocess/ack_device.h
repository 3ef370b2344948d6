// A device behind the loopback ports that answers at once and keeps
// nothing of what it gets but counts, so that a whole-file download costs
// the process no second copy of the file on the device's side either.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/sysex_frame.h"
#include "midi/mm/backends/loopback/loopback_backend.h"

namespace tamrisk::bench {

class AckDevice final : public mm::LoopbackDevice {
public:
    AckDevice() {
        Fill(productInfo_, rspProductInfo);
        Fill(ack_, rspAck);
    }

    void OnMessage(const std::uint8_t* bytes, std::size_t count,
                   mm::LoopbackReplies& replies) override {
        if (count < kShortFrameLength) return;
        if (bytes[4] == cmdProductInfo) {
            // Circuit types 0, 0, 0: those of the benchmark's files.
            replies.Send(productInfo_, sizeof productInfo_);
            return;
        }
        if (bytes[4] == cmdBlock && count == kFrameBufferSize) {
            blocks.fetch_add(1, std::memory_order_relaxed);
            lastBlock.store(
                (std::uint32_t{bytes[5]} << 14) | (std::uint32_t{bytes[6]} << 7) | bytes[7],
                std::memory_order_relaxed);
        }
        replies.Send(ack_, sizeof ack_);
    }

    std::atomic<std::uint32_t> blocks{0};
    std::atomic<std::uint32_t> lastBlock{0};

private:
    static void Fill(std::uint8_t (&frame)[kShortFrameLength], std::uint8_t command) {
        const std::uint8_t bytes[kShortFrameLength] = {0xF0, 0x00, 0x2E, 0x51, command,
                                                       0,    0,    0,    0,    0xF7};
        for (int i = 0; i < kShortFrameLength; ++i) frame[i] = bytes[i];
        frame[8] = static_cast<std::uint8_t>(SysExChecksum(frame + 1, 7));
    }

    std::uint8_t productInfo_[kShortFrameLength];
    std::uint8_t ack_[kShortFrameLength];
};

}  // namespace tamrisk::bench
