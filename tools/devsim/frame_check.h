// The checks the device makes on every frame it receives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamrisk::devsim {

// Bit flags: a frame can be wrong in several ways at once.
enum FrameFault : unsigned {
    ffNone = 0,
    ffFraming = 1u << 0,       // does not start with F0 or end with F7
    ffHighBit = 1u << 1,       // a byte of 0x80 or more between them
    ffManufacturer = 1u << 2,  // not 00 2E 51
    ffLength = 1u << 3,        // not 138 bytes for a block, 10 for the rest
    ffChecksum = 1u << 4,
    ffDataHalf = 1u << 5,  // a data half above 0x0F
};
inline constexpr int kFrameFaultKinds = 6;

// The name of fault kind i (0..kFrameFaultKinds-1), as the summary shows it.
const char* FrameFaultName(int kind);

// All that is wrong with one received message (an empty one is framing).
unsigned CheckFrame(const std::uint8_t* bytes, std::size_t n);

// The 21-bit value of positions 5..7 of a frame of at least 8 bytes.
std::uint32_t FrameValue(const std::uint8_t* bytes);

}  // namespace tamrisk::devsim
