/*
 * Gathers the faults of one received message in a bit mask, so several can be reported together.
 * The tests read fixed positions, so the early returns for short input must stay ahead of them.
 * FrameValue checks no length itself.
 */
#include "tools/devsim/frame_check.h"

#include "engine/sysex_frame.h"

namespace tamrisk::devsim {

const char* FrameFaultName(int kind) {
    // In the order of the FrameFault bits: index i names 1u << i.
    static const char* const names[kFrameFaultKinds] = {"framing", "high-bit", "manufacturer",
                                                        "length",  "checksum", "data"};
    return kind >= 0 && kind < kFrameFaultKinds ? names[kind] : "?";
}

unsigned CheckFrame(const std::uint8_t* bytes, std::size_t n) {
    if (n < 2) return ffFraming | ffLength;
    unsigned faults = ffNone;
    if (bytes[0] != 0xF0 || bytes[n - 1] != 0xF7) faults |= ffFraming;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (bytes[i] >= 0x80) {
            faults |= ffHighBit;
            break;
        }
    }
    if (n < 5) return faults | ffLength;
    if (bytes[1] != kManufacturerId[0] || bytes[2] != kManufacturerId[1] ||
        bytes[3] != kManufacturerId[2]) {
        faults |= ffManufacturer;
    }
    const std::size_t expected = bytes[4] == cmdBlock ? kFrameBufferSize : kShortFrameLength;
    if (n != expected) faults |= ffLength;
    // Covers position 1 up to the byte before the checksum: with n = 10, positions 1 to 7 against
    // byte 8.
    if (n >= 3 && SysExChecksum(bytes + 1, static_cast<int>(n - 3)) != bytes[n - 2]) {
        faults |= ffChecksum;
    }
    if (bytes[4] == cmdBlock && n == expected) {
        for (std::size_t i = 8; i < n - 2; ++i) {
            if (bytes[i] > 0x0F) {
                faults |= ffDataHalf;
                break;
            }
        }
    }
    return faults;
}

std::uint32_t FrameValue(const std::uint8_t* bytes) {
    // Seven bits each, highest first: 0, 1, 2 gives 130.
    return (std::uint32_t{bytes[5]} << 14) | (std::uint32_t{bytes[6]} << 7) | bytes[7];
}

}  // namespace tamrisk::devsim
