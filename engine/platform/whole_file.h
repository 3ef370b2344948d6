// Reads a whole regular file into memory with the system's own calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tamrisk::platform {

enum class WholeFileStatus {
    kRead,
    kOpenFailed,  // missing, not a regular file, in use by another program, ...
    kTooLarge,    // larger than the limit: nothing was allocated
    kReadFailed,  // the read failed or came back short
};

struct WholeFile {
    WholeFileStatus status = WholeFileStatus::kOpenFailed;
    std::unique_ptr<std::uint8_t[]> data;  // exactly `size` bytes when read
    std::size_t size = 0;
    std::string traceLine;  // on failure: the call that failed and the system's text
    std::string reason;     // on failure: the facts for the user, or empty
};

// Opens the file, keeps other programs from writing it while it is read,
// checks its size against `maxSize` before allocating, and reads it with one
// read into a buffer sized exactly to it. The file is closed again on return.
WholeFile ReadWholeFile(const std::string& fileName, std::int64_t maxSize);

}  // namespace tamrisk::platform
