// How the flasher's process ends.
#pragma once

namespace tamrisk::cli {

// Ends the process at once with `code`, its output flushed and nothing else
// closed (a request to the MIDI service still waits inside its library).
[[noreturn]] void LeaveNow(int code);
// The normal end with `code`; returns it where main may return it.
int EndProgram(int code);

}  // namespace tamrisk::cli
