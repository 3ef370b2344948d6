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
    double seconds = 0;          // since the first block went out
    std::int64_t bytesDone = 0;  // payload bytes acknowledged
};

// "[#####.....]  block 12 of 300   5%  4.1 kB/s  0:21 left", cut to `width`.
std::string FormatProgressLine(const ProgressSnapshot& s, int width);

// "4.1 kB/s" style: B/s below 1000, kB/s above.
std::string FormatRate(double bytesPerSecond);
// "m:ss", or "h:mm:ss" from an hour up.
std::string FormatDuration(double seconds);

}  // namespace tamrisk::cli
