/*
 * Turns a snapshot of the download into one line of text that fits a given width. Tails offers the
 * wording from fullest to leanest; FormatProgressLine takes the first that leaves room for a bar,
 * then the first that fits without one, and as a last resort cuts the leanest. Nothing is kept
 * between calls.
 */
#include "tools/flash_cli/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tamrisk::cli {
namespace {

constexpr int kWideBar = 24;
// A narrower bar says too little; the line drops it instead.
constexpr int kNarrowBar = 10;

// The clamp keeps both string lengths from going negative when the fraction lies outside 0 to 1.
// Half of a 24-wide bar gives 12 of each character.
std::string Bar(double fraction, int width) {
    const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "] ";
}

// The texts after the bar, from the fullest to the leanest.
std::vector<std::string> Tails(const ProgressSnapshot& s, double fraction) {
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    const std::string waiting = s.resend > 0
                                    ? "waiting for the device (resend " + std::to_string(s.resend) +
                                          " of " + std::to_string(kSilentTicks) + ")"
                                    : std::string();
    // Before the first block the status text takes the place of the block count; during a silence
    // the leaner forms drop it, then the percentage too.
    if (s.currentBlock <= 0) {
        if (waiting.empty()) return {std::string(percent) + "  " + s.status};
        return {std::string(percent) + "  " + s.status + ": " + waiting,
                std::string(percent) + "  " + waiting, waiting};
    }
    const std::string blocks =
        std::to_string(s.currentBlock) + " of " + std::to_string(s.blockCount);
    const std::string shortBlocks =
        std::to_string(s.currentBlock) + "/" + std::to_string(s.blockCount);
    std::string rate, left;
    // Asking for some time and some bytes keeps a first tiny sample from giving a wild rate, and
    // the divisions below away from zero.
    if (waiting.empty() && s.secondsTimed > 0.05 && s.bytesTimed > 0) {
        const double perSecond = static_cast<double>(s.bytesTimed) / s.secondsTimed;
        // With 300 blocks and 768 bytes done, 19200 - 768 = 18432 bytes remain; at 4608 B/s that
        // is 4 s, shown as "0:04 left".
        const double remaining = static_cast<double>(std::int64_t{s.blockCount} * 64 - s.bytesDone);
        rate = FormatRate(perSecond);
        left = FormatDuration(remaining / perSecond) + " left";
    }
    const std::string news = waiting.empty() ? left : waiting;
    // Empty parts are skipped, so a missing rate or time leaves no gap.
    auto join = [](std::vector<std::string> parts) {
        std::string text;
        for (const std::string& part : parts) {
            if (part.empty()) continue;
            if (!text.empty()) text += "  ";
            text += part;
        }
        return text;
    };
    return {join({"block " + blocks, percent, rate, news}),
            join({"block " + blocks, percent, news}), join({shortBlocks, percent, news}),
            join({percent, news}), news.empty() ? join({percent}) : news};
}

}  // namespace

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
    // Rounds to whole seconds, with nothing below zero. 3725 gives 1:02:05: one hour, 62 % 60
    // minutes, 5 seconds.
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
    const double fraction =
        s.maximum > 0 ? static_cast<double>(s.value) / static_cast<double>(s.maximum) : 0.0;
    const std::vector<std::string> tails = Tails(s, fraction);
    if (width <= 0) return Bar(fraction, kWideBar) + tails.front();
    // "[" and "] " around the bar.
    constexpr int kBarFrame = 3;
    for (const std::string& tail : tails) {
        // At width 79 a tail of 40 leaves 36 columns and the bar takes its full 24; a tail of 68
        // leaves 8, too few, so the next tail is tried.
        const int room = width - kBarFrame - static_cast<int>(tail.size());
        if (room >= kNarrowBar) return Bar(fraction, std::min(room, kWideBar)) + tail;
    }
    for (const std::string& tail : tails) {
        if (static_cast<int>(tail.size()) <= width) return tail;
    }
    return tails.back().substr(0, static_cast<std::size_t>(width));
}

}  // namespace tamrisk::cli
