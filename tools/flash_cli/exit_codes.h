// How tamrisk-flash-cli tells a script the way it ended.
#pragma once

namespace tamrisk::cli {

enum ExitCode : int {
    kExitComplete = 0,
    kExitSetupFailure = 1,  // the file or a port
    kExitUsage = 2,
    kExitMismatch = 3,     // the device reports another circuit type
    kExitCancelled = 4,    // cancelled, or the time-out prompt answered Cancel
    kExitSendFailure = 5,  // a send or an input buffer failed during the download
};

}  // namespace tamrisk::cli
