// What the device loop needs of a MIDI service: a clock, received bytes
// with the time they arrived, and a way to send one whole message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/devsim/din_pacing.h"

namespace tamrisk::devsim {

struct ReceivedChunk {
    std::vector<std::uint8_t> bytes;
    Micros time = 0;  // when its first byte arrived, on the transport's clock
};

class DeviceTransport {
public:
    virtual ~DeviceTransport() = default;
    virtual Micros Now() = 0;
    // Returns when bytes arrived (appended to `chunks`), when `until` has
    // passed, or soon after the service went away. May return early.
    virtual void Wait(Micros until, std::vector<ReceivedChunk>& chunks) = 0;
    virtual bool Send(const std::uint8_t* bytes, std::size_t count) = 0;
    // Waits until what was sent has left the process.
    virtual void Drain() = 0;
    // The service is gone (the JACK server shut down).
    virtual bool Gone() = 0;
    // Whether a host may still be there: something writes to the device's
    // input and something reads its output (a writer alone, another device
    // say, hears no answer); empty when the service cannot tell.
    virtual std::optional<bool> HostConnected() { return std::nullopt; }
};

}  // namespace tamrisk::devsim
