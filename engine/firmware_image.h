// A firmware file (.vtf, .vtr, .vte) held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tamrisk {

inline constexpr int kIdentityLength = 24;
inline constexpr int kHeaderLength = 32;
inline constexpr int kBlockDataSize = 64;
// The value field of a frame carries 21 bits, and so does every block number.
inline constexpr std::int32_t kMaxBlockCount = (1 << 21) - 1;
inline constexpr std::int64_t kMaxFileSize =
    kHeaderLength + std::int64_t{kBlockDataSize} * kMaxBlockCount;

class FirmwareImage {
public:
    // Reads the whole file with one read into a buffer sized exactly to it
    // and checks it. Every failure writes one trace line and then throws
    // SetupFailure with the user text. Whatever was held before is discarded.
    void LoadFile(const std::string& fileName);

    // True when the image holds at least 24 bytes that equal an identity string.
    bool CheckIdentity() const;

    std::int32_t FileSize() const { return fileSize_; }
    std::int32_t BlockCount() const { return blockCount_; }
    std::uint8_t InitCommand() const;  // byte 24
    std::uint8_t CircuitType() const;  // byte 25
    const std::uint8_t* FileData() const { return fileData_.get(); }

    // Copies the 64 data bytes of block k (1..BlockCount) into `out`; a short
    // last block is filled up with 0xFF. Returns false, touching nothing, for
    // a k outside 1..BlockCount.
    bool BlockData(std::int32_t k, std::uint8_t* out) const;

    // Frees the buffer.
    void Release();

private:
    std::unique_ptr<std::uint8_t[]> fileData_;
    std::int32_t fileSize_ = 0;
    std::int32_t blockCount_ = 0;
};

}  // namespace tamrisk
