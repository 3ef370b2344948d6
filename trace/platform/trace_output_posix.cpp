// The trace on standard error.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "trace/platform/trace_output.h"

namespace tamrisk::platform {
namespace {

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report it
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

// Text and line end in a single write, so lines of concurrent writers never mix.
void WriteTraceLine(std::string_view text) {
    const int savedErrno = errno;
    constexpr std::size_t kStackLine = 512;
    if (text.size() < kStackLine) {
        char line[kStackLine];
        std::memcpy(line, text.data(), text.size());
        line[text.size()] = '\n';
        WriteAll(STDERR_FILENO, line, text.size() + 1);
    } else {
        std::string line;
        line.reserve(text.size() + 1);
        line.append(text).push_back('\n');
        WriteAll(STDERR_FILENO, line.data(), line.size());
    }
    errno = savedErrno;
}

}  // namespace tamrisk::platform
