// The SysEx frame format exchanged with the device.
#pragma once

#include <array>
#include <cstdint>

namespace tamrisk {

inline constexpr std::uint8_t cmdProductInfo = 0x50;
inline constexpr std::uint8_t cmdBlock = 0x6F;
inline constexpr std::uint8_t rspProductInfo = 0x75;
inline constexpr std::uint8_t rspAck = 0x70;

inline constexpr std::uint8_t kManufacturerId[3] = {0x00, 0x2E, 0x51};
inline constexpr int kShortFrameLength = 10;
// A block frame: 10 bytes plus 64 data bytes as two halves each.
inline constexpr int kFrameBufferSize = 138;

using FrameBuffer = std::array<std::uint8_t, kFrameBufferSize>;

// Low 7 bits of the unsigned sum of `count` bytes; 0 for count <= 0.
int SysExChecksum(const std::uint8_t* bytes, int count);

// Builds a frame in place in `out` and returns its length, 10 + 2 * count.
// `count` is 0 or 64; `value` stays below 2^21.
int BuildFrame(FrameBuffer& out, std::uint8_t command, std::uint32_t value,
               const std::uint8_t* data, int count);

enum ReplyCheck : std::uint8_t { rcTooShort, rcBadChecksum, rcValid };

// Whether n received bytes are one whole frame of the device: 0xF0 and the
// manufacturer identifier at the start, 0xF7 as the last byte. Another
// sender's message, or a piece of a message longer than the buffer, is not.
// Says nothing of the length or the checksum, which CheckReply judges.
bool IsDeviceFrame(const std::uint8_t* bytes, std::uint32_t n);

// Tests a received frame of n bytes: length first, then its checksum.
ReplyCheck CheckReply(const std::uint8_t* bytes, std::uint32_t n);

// The circuit type of a valid product information reply that applies to a
// file with this InitCommand: position 6 for 0x00, 5 for 0x20, else 7.
std::uint8_t ReplyCircuitType(const std::uint8_t* bytes, std::uint8_t initCommand);
// That position.
int CircuitTypePosition(std::uint8_t initCommand);

}  // namespace tamrisk
