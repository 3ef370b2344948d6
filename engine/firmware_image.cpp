#include "engine/firmware_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "engine/debug_trace.h"
#include "engine/setup_failure.h"
#include "engine/user_texts.h"

namespace tamrisk {
namespace {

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

[[noreturn]] void Fail(std::string_view traceLine, std::string message) {
    DebugTrace(traceLine);
    throw SetupFailure(message);
}

// The error text is taken first, before anything else can change errno.
[[noreturn]] void FailOpen(const std::string& fileName) {
    const std::string trace = "CreateFile: " + LastErrorText();
    Fail(trace, texts::CouldNotOpenFile(fileName));
}

[[noreturn]] void FailRead(const std::string& fileName) {
    const std::string trace = "ReadFile: " + LastErrorText();
    Fail(trace, texts::CouldNotReadFile(fileName));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

void FirmwareImage::LoadFile(const std::string& fileName) {
    Release();

    // O_NONBLOCK keeps a FIFO from blocking the open until a writer appears.
    FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) FailOpen(fileName);

    // Advisory only: keeps out other programs that lock too, and refuses a
    // file that one of them holds.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) FailOpen(fileName);

    struct stat status {};
    if (::fstat(file.get(), &status) != 0) FailOpen(fileName);
    if (!S_ISREG(status.st_mode)) {
        Fail("CreateFile: Not a regular file", texts::CouldNotOpenFile(fileName));
    }
    // Before allocating: a block count beyond 21 bits cannot be announced,
    // and this also keeps the size within 32 bits.
    if (status.st_size > kMaxFileSize) {
        Fail("Firmware file too large", texts::FileTooLarge(fileName));
    }

    const auto size = static_cast<std::size_t>(status.st_size);
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    ssize_t got;
    do {
        got = ::read(file.get(), data.get(), size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) FailRead(fileName);
    // A short read would leave part of the image undefined.
    if (static_cast<std::size_t>(got) != size) {
        Fail(
            "ReadFile: Read only " + std::to_string(got) + " of " + std::to_string(size) + " bytes",
            texts::CouldNotReadFile(fileName));
    }

    fileData_ = std::move(data);
    fileSize_ = static_cast<std::int32_t>(size);
    try {
        if (!CheckIdentity()) {
            Fail("Not a proper Tamrisk file", texts::NotATamriskFile(fileName));
        }
        if (fileSize_ <= kHeaderLength) {
            Fail("No firmware data", texts::NoFirmwareData(fileName));
        }
        if (InitCommand() >= kFirstStatusByte) {
            Fail("Invalid initialize command", texts::InvalidInitCommand(fileName));
        }
    } catch (...) {
        Release();
        throw;
    }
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

bool FirmwareImage::BlockData(std::int32_t k, std::uint8_t* out) const {
    if (k < 1 || k > blockCount_) return false;
    const std::int64_t offset = kHeaderLength + std::int64_t{k - 1} * kBlockDataSize;
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(kBlockDataSize, fileSize_ - offset));
    std::memcpy(out, fileData_.get() + offset, n);
    std::memset(out + n, 0xFF, kBlockDataSize - n);
    return true;
}

void FirmwareImage::Release() {
    fileData_.reset();
    fileSize_ = 0;
    blockCount_ = 0;
}

}  // namespace tamrisk
