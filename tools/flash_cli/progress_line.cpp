#include "tools/flash_cli/progress_line.h"

#include <cmath>
#include <cstdio>

namespace tamrisk::cli {

std::string FormatRate(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond < 1000) {
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    } else {
        std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1000);
    }
    return text;
}

std::string FormatDuration(double seconds) {
    const long total = seconds <= 0 ? 0 : static_cast<long>(std::lround(seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

std::string FormatProgressLine(const ProgressSnapshot& s, int width) {
    constexpr int kBar = 24;
    const double fraction =
        s.maximum > 0 ? static_cast<double>(s.value) / static_cast<double>(s.maximum) : 0.0;
    const int filled = static_cast<int>(fraction * kBar);
    std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBar - filled), '.') + "] ";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    if (s.currentBlock > 0) {
        line += "block " + std::to_string(s.currentBlock) + " of " + std::to_string(s.blockCount) +
                "  " + percent;
        if (s.seconds > 0.05 && s.bytesDone > 0) {
            const double rate = static_cast<double>(s.bytesDone) / s.seconds;
            const double left =
                static_cast<double>(std::int64_t{s.blockCount} * 64 - s.bytesDone) / rate;
            line += "  " + FormatRate(rate) + "  " + FormatDuration(left) + " left";
        }
    } else {
        line += std::string(percent) + "  " + s.status;
    }
    if (width > 0 && static_cast<int>(line.size()) > width)
        line.resize(static_cast<std::size_t>(width));
    return line;
}

}  // namespace tamrisk::cli
