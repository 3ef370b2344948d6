// Diagnostic trace: one whole line per call, always on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tamrisk {

// Receives each trace line whole, without a line end.
using TraceSink = std::function<void(std::string_view line)>;

// Writes `text` as one trace line. The default sink writes it with a line end
// in one piece to the system's channel for diagnostics (standard error on
// Linux, the debug output on Windows), so concurrent writers never mix.
void DebugTrace(std::string_view text);

// Replaces the sink; an empty function restores the default.
// Returns the sink that was in place.
TraceSink SetTraceSink(TraceSink sink);

// Received bytes as hex lines: 15 bytes on the first line, 16 on later ones,
// each byte as two upper-case digits followed by a blank.
void TraceHexDump(const std::uint8_t* bytes, std::size_t count);

// The system's text for the calling thread's last error (errno; on Windows
// GetLastError), whole and without a line end; the error is left as it was.
std::string LastErrorText();

// Installs a sink for the lifetime of the object and restores the old one.
class ScopedTraceSink {
public:
    explicit ScopedTraceSink(TraceSink sink) : previous_(SetTraceSink(std::move(sink))) {}
    ~ScopedTraceSink() { SetTraceSink(std::move(previous_)); }
    ScopedTraceSink(const ScopedTraceSink&) = delete;
    ScopedTraceSink& operator=(const ScopedTraceSink&) = delete;

private:
    TraceSink previous_;
};

}  // namespace tamrisk
