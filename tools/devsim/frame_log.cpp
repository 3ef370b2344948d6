/*
 * Formats messages as hex lines and appends them to a file that the log holds from Open until its
 * destructor closes it.
 */
#include "tools/devsim/frame_log.h"

namespace tamrisk::devsim {

std::string HexLine(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) line += ' ';
        // High half first: 0x2E becomes "2E".
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 0x0F];
    }
    return line;
}

FrameLog::~FrameLog() {
    if (file_ != nullptr) std::fclose(file_);
}

bool FrameLog::Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void FrameLog::Write(const std::uint8_t* bytes, std::size_t n) {
    // Without an open file Write does nothing, so callers need no test.
    if (file_ == nullptr) return;
    const std::string line = HexLine(bytes, n) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

}  // namespace tamrisk::devsim
