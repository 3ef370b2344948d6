// Frames as the device and the protocol should exchange them, built here
// independently of the codec so the tests compare against the format itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tamrisk::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::uint8_t Checksum7(const Bytes& frame) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) sum += frame[i];
    return static_cast<std::uint8_t>(sum & 0x7F);
}

// F0 00 2E 51, command, value in three 7-bit groups, data as halves, checksum, F7.
inline Bytes ExpectedFrame(std::uint8_t command, std::uint32_t value, const Bytes& data = {}) {
    Bytes f{0xF0,
            0x00,
            0x2E,
            0x51,
            command,
            static_cast<std::uint8_t>((value >> 14) & 0xFF),
            static_cast<std::uint8_t>((value >> 7) & 0x7F),
            static_cast<std::uint8_t>(value & 0x7F)};
    for (std::uint8_t d : data) {
        f.push_back(static_cast<std::uint8_t>(d >> 4));
        f.push_back(static_cast<std::uint8_t>(d & 0x0F));
    }
    f.push_back(Checksum7(f));
    f.push_back(0xF7);
    return f;
}

// A reply from the device: F0 00 2E 51, command, contents, checksum, F7.
inline Bytes Reply(std::uint8_t command, std::initializer_list<std::uint8_t> contents = {0, 0, 0}) {
    Bytes f;
    f.reserve(contents.size() + 7);
    for (std::uint8_t b : {std::uint8_t{0xF0}, std::uint8_t{0x00}, std::uint8_t{0x2E},
                           std::uint8_t{0x51}, command}) {
        f.push_back(b);
    }
    for (std::uint8_t b : contents) f.push_back(b);
    f.push_back(Checksum7(f));
    f.push_back(0xF7);
    return f;
}

inline Bytes Ack() {
    return Reply(0x70);
}

inline Bytes ProductInfo(std::uint8_t at5, std::uint8_t at6, std::uint8_t at7) {
    return Reply(0x75, {at5, at6, at7});
}

}  // namespace tamrisk::testing
