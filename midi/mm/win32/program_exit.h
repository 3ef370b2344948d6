// Ending a program that has used the system's MIDI services, with its exit
// status intact.
#pragma once

namespace tamrisk::mm {

// Flushes the C library's streams and ends the process with `status`. On
// Windows itself that is an ordinary exit. Under Wine (told by ntdll's
// wine_get_version) a process that has touched the MIDI services can crash
// in Wine's ALSA driver while it unloads at an ordinary exit, losing the
// status, so there the process is ended by TerminateProcess once the
// streams are out and the driver's own thread has had a moment to settle
// (a quarter of a second). Call it when everything else has been closed.
[[noreturn]] void ExitProgram(int status);

// Whether this process runs under Wine.
bool RunningUnderWine();

}  // namespace tamrisk::mm
