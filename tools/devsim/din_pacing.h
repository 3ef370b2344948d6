// Timing of a DIN MIDI cable: 31250 baud, ten bits per byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamrisk::devsim {

using Micros = std::int64_t;

inline constexpr Micros kDinMicrosPerByte = 320;

inline constexpr Micros DinDuration(std::size_t bytes) {
    return static_cast<Micros>(bytes) * kDinMicrosPerByte;
}

// One direction of a cable: a message cannot start before the one ahead of
// it has gone through.
class DinLine {
public:
    // Returns when the last byte of an n-byte message that is ready at
    // `ready` has passed.
    Micros Pass(Micros ready, std::size_t bytes) {
        Micros start = ready > freeAt_ ? ready : freeAt_;
        freeAt_ = start + DinDuration(bytes);
        return freeAt_;
    }
    Micros FreeAt() const { return freeAt_; }

private:
    Micros freeAt_ = INT64_MIN;
};

}  // namespace tamrisk::devsim
