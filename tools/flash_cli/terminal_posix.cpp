/*
 * Answers the terminal questions through isatty, ioctl and termios, on the descriptor or stream it
 * is given.
 */
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "tools/flash_cli/terminal.h"

namespace tamrisk::cli {

bool IsTerminal(int fd) {
    return isatty(fd) != 0;
}

int TerminalWidth(std::FILE* out) {
    winsize size{};
    // The call fails on a pipe or file, and a terminal may report zero columns; both end at the
    // fallback.
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col - 1;
    return 79;
}

void DiscardTerminalInput(int fd) {
    tcflush(fd, TCIFLUSH);
}

}  // namespace tamrisk::cli
