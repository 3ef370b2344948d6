// Gathers raw MIDI bytes, which may arrive in pieces, into whole System
// Exclusive messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tamrisk::devsim {

class SysExAssembler {
public:
    // Called with each whole message, F0 to F7; a message cut short by
    // another status byte is handed on without its F7, so the device can
    // count it as badly framed. `id` is what Feed was given with its F0.
    using MessageFn =
        std::function<void(const std::vector<std::uint8_t>& message, std::int64_t id)>;
    explicit SysExAssembler(MessageFn onMessage) : onMessage_(std::move(onMessage)) {}

    void Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t id);
    // Bytes outside any SysEx message (channel messages, stray data).
    std::size_t StrayBytes() const { return stray_; }

private:
    MessageFn onMessage_;
    std::vector<std::uint8_t> message_;
    bool inside_ = false;
    std::int64_t id_ = 0;
    std::size_t stray_ = 0;
};

}  // namespace tamrisk::devsim
