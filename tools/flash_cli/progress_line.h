// The one updating line a terminal shows during a download.
#pragma once

#include <cstdint>
#include <string>

namespace tamrisk::cli {

struct ProgressSnapshot {
    std::int32_t value = 0;         // the progress value
    std::int32_t maximum = 0;       // its range's end: the block count + 3
    std::int32_t currentBlock = 0;  // the block out now; 0 before the blocks
    std::int32_t blockCount = 0;
    std::string status;          // the status text, shown before the blocks
    std::int64_t bytesDone = 0;  // payload bytes acknowledged
    // The rate's measure: bytes of blocks acknowledged while the device kept
    // answering, and the time they took. A stall counts in neither.
    std::int64_t bytesTimed = 0;
    double secondsTimed = 0;
    int resend = 0;  // the device is silent: resends so far; 0 while it answers
};

// The silent ticks that lead to the time-out prompt, as the line counts them.
inline constexpr int kSilentTicks = 6;

// "[#####.....] block 12 of 300   5%  4.1 kB/s  0:21 left", fitted to `width`
// (0: no limit): parts give way, the bar narrows, and only a terminal too
// narrow for the leanest form cuts the end.
std::string FormatProgressLine(const ProgressSnapshot& s, int width);

// "4.1 kB/s" style: B/s below 1000, kB/s above.
std::string FormatRate(double bytesPerSecond);
// "m:ss", or "h:mm:ss" from an hour up.
std::string FormatDuration(double seconds);

}  // namespace tamrisk::cli
