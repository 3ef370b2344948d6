// What the flasher asks of the terminal (a console on Windows).
#pragma once

#include <cstdio>

namespace tamrisk::cli {

inline constexpr int kStdin = 0, kStdout = 1;

bool IsTerminal(int fd);
// The columns a line may fill on the terminal `out` writes to, one short of
// its width so that the cursor never wraps; 79 when it cannot be told.
int TerminalWidth(std::FILE* out);
// Forgets what was typed on the terminal `fd` and not yet read.
void DiscardTerminalInput(int fd);

}  // namespace tamrisk::cli
