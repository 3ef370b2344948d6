#include "trace/debug_trace.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "trace/platform/trace_output.h"

namespace tamrisk {
namespace {

// A replaced sink is held by shared_ptr so a line that is being written while
// another thread swaps sinks keeps its sink alive until it is done.
std::mutex gSinkMutex;
std::shared_ptr<const TraceSink> gSink;
// Lets the common case, no sink installed, skip the lock.
std::atomic<bool> gHasSink{false};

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
    platform::WriteTraceLine(text);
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

}  // namespace tamrisk
