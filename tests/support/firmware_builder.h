// Firmware files and device replies as the tests make them: one builder of
// each, written from the format itself and not from the engine's codec, so
// that a test compares the program against the format. A test states only
// what matters to it; a malformed file or reply is built by giving the part
// that is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tamrisk::testing {

using Bytes = std::vector<std::uint8_t>;

// The three identity strings a firmware file begins with.
inline constexpr std::string_view kFpgaIdentity = "Vantor 4x2 FPGA EEPROM  ";     // video, .vtf
inline constexpr std::string_view kMainCpuIdentity = "Vantor 4x2 MAIN CPU     ";  // processor, .vtr
inline constexpr std::string_view kDataIdentity = "Vantor 4x2 DATA EEPROM  ";     // user, .vte
inline constexpr std::string_view kIdentities[] = {kFpgaIdentity, kMainCpuIdentity, kDataIdentity};

// A firmware file: the identity, InitCommand (byte 24), CircuitType (byte
// 25), the rest of the 32-byte header, then the blocks of 64 bytes. Every
// byte the identity and the two header bytes leave is the payload's.
class FirmwareBuilder {
public:
    // A video file of `size` bytes, InitCommand 0x20, CircuitType 0x42, a
    // payload that differs from block to block.
    explicit FirmwareBuilder(std::size_t size);
    // A file with `blocks` blocks, the last one holding `lastBlockBytes`.
    static FirmwareBuilder WithBlocks(int blocks, int lastBlockBytes = 64);

    // Written from byte 0 whatever its length, so a wrong or short one too.
    FirmwareBuilder& Identity(std::string_view identity);
    FirmwareBuilder& InitCommand(std::uint8_t command);
    FirmwareBuilder& CircuitType(std::uint8_t type);
    // Byte i of the file is i * step + start (the default: 7 and 3).
    FirmwareBuilder& Pattern(unsigned step, unsigned start);
    FirmwareBuilder& Fill(std::uint8_t value);
    // Bytes of a generator seeded with `seed`, in order from byte 0.
    FirmwareBuilder& Random(unsigned seed);
    FirmwareBuilder& Payload(std::function<std::uint8_t(std::size_t offset)> byteAt);

    Bytes Build() const;
    // Writes the file to `path`; returns its bytes.
    Bytes WriteTo(const std::string& path) const;

private:
    std::size_t size_;
    std::string identity_;
    std::uint8_t initCommand_ = 0x20;
    std::uint8_t circuitType_ = 0x42;
    std::function<std::uint8_t(std::size_t)> byteAt_;
    bool random_ = false;
    unsigned seed_ = 0;
};

// Writes `bytes` to `path`, replacing what was there.
void WriteBytes(const std::string& path, const Bytes& bytes);

// The 64 data bytes of block k (from 1) of `file`, 0xFF past its end.
Bytes BlockOf(const Bytes& file, int k);
// What a device holds after a download of `file`: every block, the last one
// filled up with 0xFF.
Bytes ExpectedImage(const Bytes& file);

// The low 7 bits of the sum of every byte after the leading 0xF0.
std::uint8_t Checksum7(const Bytes& frame);
// A frame of the program: F0 00 2E 51, command, the value in three 7-bit
// groups, the data as halves, checksum, F7.
Bytes ExpectedFrame(std::uint8_t command, std::uint32_t value, const Bytes& data = {});
// A reply of the device: F0 00 2E 51, command, contents, checksum, F7.
Bytes Reply(std::uint8_t command, const Bytes& contents);
Bytes Reply(std::uint8_t command, std::initializer_list<std::uint8_t> contents = {0, 0, 0});
Bytes Ack();
// The product information reply with the circuit types at positions 5, 6, 7.
Bytes ProductInfo(std::uint8_t at5, std::uint8_t at6, std::uint8_t at7);
// The same frame with a checksum one off.
Bytes WithBadChecksum(Bytes frame);

}  // namespace tamrisk::testing
