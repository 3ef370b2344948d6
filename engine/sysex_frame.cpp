#include "engine/sysex_frame.h"

#include <cstddef>

namespace tamrisk {
namespace {

int Checksum(const std::uint8_t* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<int>(sum & 0x7F);
}

}  // namespace

int SysExChecksum(const std::uint8_t* bytes, int count) {
    return count > 0 ? Checksum(bytes, static_cast<std::size_t>(count)) : 0;
}

int BuildFrame(FrameBuffer& out, std::uint8_t command, std::uint32_t value,
               const std::uint8_t* data, int count) {
    // The buffer holds 64 data bytes at most; never write past it.
    if (count < 0) count = 0;
    if (count > (kFrameBufferSize - kShortFrameLength) / 2) {
        count = (kFrameBufferSize - kShortFrameLength) / 2;
    }
    out[0] = 0xF0;
    out[1] = kManufacturerId[0];
    out[2] = kManufacturerId[1];
    out[3] = kManufacturerId[2];
    out[4] = command;
    // All eight low bits: a value from 2^21 up shows as a set top bit here.
    out[5] = static_cast<std::uint8_t>(value >> 14);
    out[6] = static_cast<std::uint8_t>((value >> 7) & 0x7F);
    out[7] = static_cast<std::uint8_t>(value & 0x7F);
    std::size_t pos = 8;
    for (int i = 0; i < count; ++i) {
        out[pos++] = static_cast<std::uint8_t>(data[i] >> 4);
        out[pos++] = static_cast<std::uint8_t>(data[i] & 0x0F);
    }
    out[pos] = static_cast<std::uint8_t>(Checksum(out.data() + 1, pos - 1));
    out[pos + 1] = 0xF7;
    return static_cast<int>(pos + 2);
}

ReplyCheck CheckReply(const std::uint8_t* bytes, std::uint32_t n) {
    if (n < static_cast<std::uint32_t>(kShortFrameLength)) return rcTooShort;
    // A whole-byte compare: a checksum byte with its top bit set never matches.
    if (bytes[n - 2] != Checksum(bytes + 1, std::size_t{n} - 3)) return rcBadChecksum;
    return rcValid;
}

bool IsDeviceFrame(const std::uint8_t* bytes, std::uint32_t n) {
    // The header and the end byte: five bytes at the least.
    if (n < 5) return false;
    return bytes[0] == 0xF0 && bytes[1] == kManufacturerId[0] && bytes[2] == kManufacturerId[1] &&
           bytes[3] == kManufacturerId[2] && bytes[n - 1] == 0xF7;
}

int CircuitTypePosition(std::uint8_t initCommand) {
    switch (initCommand) {
        case 0x00:
            return 6;
        case 0x20:
            return 5;
        default:
            return 7;
    }
}

std::uint8_t ReplyCircuitType(const std::uint8_t* bytes, std::uint8_t initCommand) {
    return bytes[CircuitTypePosition(initCommand)];
}

}  // namespace tamrisk
