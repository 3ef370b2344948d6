/*
 * Turns a firmware file into an image that is handed out in 64-byte blocks. LoadFile takes over
 * the buffer the platform reader filled, checks the identity, the length and the initialize
 * command in that order, and sets the block count last. BlockData goes by that count, so it
 * refuses every block until a load has succeeded. A failed load leaves the image empty, and the
 * helpers in front word the reason for a refused file.
 */
#include "engine/firmware_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/platform/whole_file.h"
#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk {
namespace {

// The trailing spaces count: they pad each string to 24 bytes, and CheckIdentity compares all 24.
constexpr std::string_view kIdentityStrings[] = {
    "Vantor 4x2 FPGA EEPROM  ",
    "Vantor 4x2 MAIN CPU     ",
    "Vantor 4x2 DATA EEPROM  ",
};
static_assert(kIdentityStrings[0].size() == kIdentityLength);
static_assert(kIdentityStrings[1].size() == kIdentityLength);
static_assert(kIdentityStrings[2].size() == kIdentityLength);

// A command byte of 0x80 or more would be a status byte inside a SysEx message.
constexpr std::uint8_t kFirstStatusByte = 0x80;

// Never returns, so the failing cases of the switch in LoadFile need no break.
[[noreturn]] void Fail(std::string_view traceLine, std::string message, std::string reason = {}) {
    DebugTrace(traceLine);
    throw SetupFailure(message, std::move(reason));
}

// Bytes as a person can read them: printable ASCII as it is, anything else
// as \xNN, in quotes.
std::string Quoted(const std::uint8_t* bytes, std::size_t count) {
    std::string text = "\"";
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        // The quote and the backslash are escaped too, so a quote byte reads \x22 and cannot be
        // taken for the end of the text.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            text += static_cast<char>(b);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            text += escaped;
        }
    }
    return text + "\"";
}

// What the header holds where an identity string was expected.
std::string IdentityReason(const std::uint8_t* data, std::size_t size) {
    // The size decides how much is quoted: a 10-byte file shows its 10 bytes, and 24 are read only
    // where 24 exist.
    std::string held;
    if (size == 0) {
        held = "the file is empty";
    } else if (size < static_cast<std::size_t>(kIdentityLength)) {
        held = "the file holds only " + std::to_string(size) + " bytes, " + Quoted(data, size);
    } else {
        held = "its first 24 bytes are " + Quoted(data, kIdentityLength);
    }
    std::string expected;
    for (std::string_view identity : kIdentityStrings) {
        if (!expected.empty()) expected += ", ";
        expected += Quoted(reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size());
    }
    return held + "; expected one of " + expected;
}

}  // namespace

void FirmwareImage::LoadFile(const std::string& fileName) {
    Release();

    // The size is checked before allocating: a block count beyond 21 bits
    // cannot be announced, and the limit also keeps the size within 32 bits.
    platform::WholeFile file = platform::ReadWholeFile(fileName, kMaxFileSize);
    switch (file.status) {
        case platform::WholeFileStatus::kRead:
            break;
        case platform::WholeFileStatus::kOpenFailed:
            Fail(file.traceLine, texts::CouldNotOpenFile(fileName), file.reason);
        case platform::WholeFileStatus::kTooLarge:
            Fail(file.traceLine, texts::FileTooLarge(fileName), file.reason);
        case platform::WholeFileStatus::kReadFailed:
            Fail(file.traceLine, texts::CouldNotReadFile(fileName), file.reason);
    }
    const std::size_t size = file.size;

    // The members are set before the checks because CheckIdentity and InitCommand read them.
    fileData_ = std::move(file.data);
    fileSize_ = static_cast<std::int32_t>(size);
    try {
        if (!CheckIdentity()) {
            Fail(trace_texts::kNotAProperFile, texts::NotATamriskFile(fileName),
                 IdentityReason(fileData_.get(), size));
        }
        // Past this point there are at least 33 bytes, so InitCommand returns byte 24 itself and
        // not its fallback of 0.
        if (fileSize_ <= kHeaderLength) {
            Fail(trace_texts::kNoFirmwareData, texts::NoFirmwareData(fileName),
                 std::to_string(size) + " bytes: the 32-byte header and no block after it");
        }
        if (InitCommand() >= kFirstStatusByte) {
            char reason[96];
            std::snprintf(reason, sizeof reason,
                          "InitCommand 0x%02X (byte 24) is 0x80 or more, a status byte in MIDI",
                          InitCommand());
            Fail(trace_texts::kInvalidInitCommand, texts::InvalidInitCommand(fileName), reason);
        }
    } catch (...) {
        // A refused file must not stay readable through FileData or the header getters.
        Release();
        throw;
    }
    // Rounds up: a 100-byte file has 68 bytes after the header, and (68 + 63) / 64 gives 2 blocks.
    blockCount_ = (fileSize_ - kHeaderLength + kBlockDataSize - 1) / kBlockDataSize;
}

bool FirmwareImage::CheckIdentity() const {
    if (fileData_ == nullptr || fileSize_ < kIdentityLength) return false;
    const std::string_view head(reinterpret_cast<const char*>(fileData_.get()), kIdentityLength);
    for (std::string_view identity : kIdentityStrings) {
        if (head == identity) return true;
    }
    return false;
}

std::uint8_t FirmwareImage::InitCommand() const {
    return fileSize_ > kIdentityLength ? fileData_[kIdentityLength] : 0;
}

std::uint8_t FirmwareImage::CircuitType() const {
    return fileSize_ > kIdentityLength + 1 ? fileData_[kIdentityLength + 1] : 0;
}

// The range check also covers an empty image, whose count of 0 admits no k. `out` needs room for
// 64 bytes even when the block is short.
bool FirmwareImage::BlockData(std::int32_t k, std::uint8_t* out) const {
    if (k < 1 || k > blockCount_) return false;
    const std::int64_t offset = kHeaderLength + std::int64_t{k - 1} * kBlockDataSize;
    // In a 100-byte file block 2 starts at 96, so 4 bytes are copied and 60 filled.
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(kBlockDataSize, fileSize_ - offset));
    std::memcpy(out, fileData_.get() + offset, n);
    std::memset(out + n, 0xFF, kBlockDataSize - n);
    return true;
}

// Size and count must go with the buffer: InitCommand and CircuitType test only the size before
// reading it, BlockData only the count.
void FirmwareImage::Release() {
    fileData_.reset();
    fileSize_ = 0;
    blockCount_ = 0;
}

}  // namespace tamrisk
