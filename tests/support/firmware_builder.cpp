/*
 * Makes firmware files and MIDI frames byte by byte, and computes what a device should receive and
 * hold for them. The builder's setters only store settings; Build lays the payload down first and
 * writes the header fields over it. Frames go through FrameStart, then their contents, then Ended,
 * which must come last because the checksum covers what is already there.
 */
#include "tests/support/firmware_builder.h"

#include <fstream>
#include <random>

namespace tamrisk::testing {
namespace {

constexpr std::size_t kIdentityLength = 24;
constexpr std::size_t kHeaderLength = 32;
constexpr std::size_t kBlockLength = 64;
constexpr std::uint8_t kManufacturer[] = {0x00, 0x2E, 0x51};

Bytes FrameStart(std::uint8_t command) {
    return {0xF0, kManufacturer[0], kManufacturer[1], kManufacturer[2], command};
}

// The checksum goes in before F7, so the end byte is not part of the sum.
Bytes Ended(Bytes frame) {
    frame.push_back(Checksum7(frame));
    frame.push_back(0xF7);
    return frame;
}

}  // namespace

// Pattern gives byteAt_ its first value; without it Build would call an empty std::function, which
// throws.
FirmwareBuilder::FirmwareBuilder(std::size_t size) : size_(size), identity_(kFpgaIdentity) {
    Pattern(7, 3);
}

// The last block is counted by its own length: 41 blocks with 17 bytes in the last give 32 + 40 *
// 64 + 17 = 2609.
FirmwareBuilder FirmwareBuilder::WithBlocks(int blocks, int lastBlockBytes) {
    return FirmwareBuilder(kHeaderLength + static_cast<std::size_t>(blocks - 1) * kBlockLength +
                           static_cast<std::size_t>(lastBlockBytes));
}

FirmwareBuilder& FirmwareBuilder::Identity(std::string_view identity) {
    identity_ = identity;
    return *this;
}

FirmwareBuilder& FirmwareBuilder::InitCommand(std::uint8_t command) {
    initCommand_ = command;
    return *this;
}

FirmwareBuilder& FirmwareBuilder::CircuitType(std::uint8_t type) {
    circuitType_ = type;
    return *this;
}

// The cast keeps the low 8 bits: with 7 and 3, byte 32 is 227 and byte 40 is 283 - 256 = 27.
FirmwareBuilder& FirmwareBuilder::Pattern(unsigned step, unsigned start) {
    return Payload(
        [step, start](std::size_t i) { return static_cast<std::uint8_t>(i * step + start); });
}

FirmwareBuilder& FirmwareBuilder::Fill(std::uint8_t value) {
    return Payload([value](std::size_t) { return value; });
}

FirmwareBuilder& FirmwareBuilder::Random(unsigned seed) {
    random_ = true;
    seed_ = seed;
    return *this;
}

// Clears random_ as Random sets it, so of Pattern, Fill, Random and Payload the last one called
// wins.
FirmwareBuilder& FirmwareBuilder::Payload(std::function<std::uint8_t(std::size_t)> byteAt) {
    random_ = false;
    byteAt_ = std::move(byteAt);
    return *this;
}

Bytes FirmwareBuilder::Build() const {
    Bytes file(size_);
    // Seeded anew in each call, so building twice gives the same file. Header positions draw from
    // it too, which keeps the payload the same whatever the identity.
    std::mt19937 random(seed_);
    for (std::size_t i = 0; i < size_; ++i) {
        file[i] = random_ ? static_cast<std::uint8_t>(random()) : byteAt_(i);
    }
    for (std::size_t i = 0; i < identity_.size() && i < size_; ++i) {
        file[i] = static_cast<std::uint8_t>(identity_[i]);
    }
    // Written after the identity, so one longer than 24 bytes loses its bytes 24 and 25. The size
    // tests let a cut file be built: 25 bytes hold the command but no circuit type.
    if (size_ > kIdentityLength) file[kIdentityLength] = initCommand_;
    if (size_ > kIdentityLength + 1) file[kIdentityLength + 1] = circuitType_;
    return file;
}

Bytes FirmwareBuilder::WriteTo(const std::string& path) const {
    Bytes file = Build();
    WriteBytes(path, file);
    return file;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    // The temporary stream closes at the end of the statement, so the file can be read once this
    // returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes BlockOf(const Bytes& file, int k) {
    Bytes data(kBlockLength, 0xFF);
    const std::size_t start = kHeaderLength + static_cast<std::size_t>(k - 1) * kBlockLength;
    for (std::size_t i = 0; i < kBlockLength && start + i < file.size(); ++i) {
        data[i] = file[start + i];
    }
    return data;
}

Bytes ExpectedImage(const Bytes& file) {
    if (file.size() <= kHeaderLength) return {};
    Bytes image(file.begin() + kHeaderLength, file.end());
    // Rounds up to whole blocks: a 200-byte file leaves 168 bytes, (168 + 63) / 64 = 3 blocks, 192
    // bytes.
    image.resize((image.size() + kBlockLength - 1) / kBlockLength * kBlockLength, 0xFF);
    return image;
}

std::uint8_t Checksum7(const Bytes& frame) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) sum += frame[i];
    return static_cast<std::uint8_t>(sum & 0x7F);
}

Bytes ExpectedFrame(std::uint8_t command, std::uint32_t value, const Bytes& data) {
    Bytes frame = FrameStart(command);
    // Most significant group first: 0x4081 becomes 01 01 01. Each data byte then takes two, high
    // half first: 0x5A becomes 05 0A.
    frame.push_back(static_cast<std::uint8_t>((value >> 14) & 0xFF));
    frame.push_back(static_cast<std::uint8_t>((value >> 7) & 0x7F));
    frame.push_back(static_cast<std::uint8_t>(value & 0x7F));
    for (std::uint8_t d : data) {
        frame.push_back(static_cast<std::uint8_t>(d >> 4));
        frame.push_back(static_cast<std::uint8_t>(d & 0x0F));
    }
    return Ended(std::move(frame));
}

Bytes Reply(std::uint8_t command, const Bytes& contents) {
    Bytes frame = FrameStart(command);
    frame.insert(frame.end(), contents.begin(), contents.end());
    return Ended(std::move(frame));
}

Bytes Reply(std::uint8_t command, std::initializer_list<std::uint8_t> contents) {
    return Reply(command, Bytes(contents));
}

// Uses the three default zeros: F0 00 2E 51 70 00 00 00 6F F7, where 6F is the low 7 bits of 0xEF.
Bytes Ack() {
    return Reply(0x70);
}

Bytes ProductInfo(std::uint8_t at5, std::uint8_t at6, std::uint8_t at7) {
    return Reply(0x75, {at5, at6, at7});
}

Bytes WithBadChecksum(Bytes frame) {
    if (frame.size() >= 2) {
        // The checksum sits just before F7. The mask keeps it a 7-bit byte, so 7F turns into 00.
        std::uint8_t& checksum = frame[frame.size() - 2];
        checksum = static_cast<std::uint8_t>((checksum + 1) & 0x7F);
    }
    return frame;
}

}  // namespace tamrisk::testing
