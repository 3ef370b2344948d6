#include "engine/debug_trace.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace tamrisk {
namespace {

// A replaced sink is held by shared_ptr so a line that is being written while
// another thread swaps sinks keeps its sink alive until it is done.
std::mutex gSinkMutex;
std::shared_ptr<const TraceSink> gSink;
// Lets the common case, no sink installed, skip the lock.
std::atomic<bool> gHasSink{false};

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

// Text and line end in a single write, so lines of concurrent writers never mix.
void WriteLineToStderr(std::string_view text) {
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

// strerror_r comes in two shapes; these overloads take whichever the C
// library declares.
[[maybe_unused]] std::string FromStrerror(int result, const char* buffer) {
    return result == 0 ? std::string(buffer) : std::string();
}
[[maybe_unused]] std::string FromStrerror(const char* text, const char* /*buffer*/) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

void DebugTrace(std::string_view text) {
    if (gHasSink.load(std::memory_order_acquire)) {
        std::shared_ptr<const TraceSink> sink;
        {
            std::lock_guard lock(gSinkMutex);
            sink = gSink;
        }
        if (sink) {
            (*sink)(text);
            return;
        }
    }
    WriteLineToStderr(text);
}

TraceSink SetTraceSink(TraceSink sink) {
    std::shared_ptr<const TraceSink> next;
    if (sink) next = std::make_shared<const TraceSink>(std::move(sink));
    std::shared_ptr<const TraceSink> previous;
    {
        std::lock_guard lock(gSinkMutex);
        previous = std::exchange(gSink, next);
        gHasSink.store(next != nullptr, std::memory_order_release);
    }
    // Other threads may still be running the old sink, so hand back a copy.
    return previous ? *previous : TraceSink();
}

void TraceHexDump(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char line[16 * 3];
    std::size_t length = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        const std::uint8_t b = bytes[i - 1];
        line[length++] = kDigits[b >> 4];
        line[length++] = kDigits[b & 0x0F];
        line[length++] = ' ';
        // The first line ends after byte 15, later ones after every 16th.
        if ((i + 1) % 16 == 0 || i == count) {
            DebugTrace(std::string_view(line, length));
            length = 0;
        }
    }
}

std::string LastErrorText() {
    const int code = errno;
    char buffer[256];
    buffer[0] = '\0';
    std::string text = FromStrerror(strerror_r(code, buffer, sizeof buffer), buffer);
    errno = code;
    return text;
}

}  // namespace tamrisk
