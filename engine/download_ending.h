// How a download ended, as the protocol decided it: a value for hosts to act
// on (an exit code, a benchmark's count), never to be read back from a text.
#pragma once

namespace tamrisk {

enum class Ending {
    None,          // not ended yet, or ended from outside without a reason
    Complete,      // every block acknowledged
    Mismatch,      // the device reports another circuit type
    Cancelled,     // the user's Cancel, an interrupt
    TimedOut,      // the time-out prompt answered Cancel
    SendFailed,    // a frame could not be prepared or sent
    BufferFailed,  // an input buffer could not be queued again
    SetupFailed,   // the file or a port could not be opened
    Answered,      // a probe's product information reply came (and matches a file given)
};

}  // namespace tamrisk
