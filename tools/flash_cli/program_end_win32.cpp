#include "midi/mm/win32/program_exit.h"
#include "tools/flash_cli/program_end.h"

namespace tamrisk::cli {

// Both through ExitProgram: under Wine a process that used the MIDI
// services loses its status at an ordinary exit.
void LeaveNow(int code) {
    mm::ExitProgram(code);
}

int EndProgram(int code) {
    mm::ExitProgram(code);
}

}  // namespace tamrisk::cli
