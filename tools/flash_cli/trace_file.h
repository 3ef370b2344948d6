// The --trace file: opened without truncating, and emptied only once it is
// known not to be the firmware file under another name (a link, another
// spelling of the path).
#pragma once

#include <string>

namespace tamrisk::cli {

struct TraceFileResult {
    bool ok = true;
    bool sameAsFirmware = false;  // refused: the trace would overwrite the firmware
    std::string error;            // the refusal in full
};

// Sends the trace into `path` from now on when that can be done.
TraceFileResult OpenTraceFile(const std::string& path, const std::string& firmware);

}  // namespace tamrisk::cli
