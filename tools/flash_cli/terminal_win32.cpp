#include <io.h>
#include <windows.h>

#include "tools/flash_cli/terminal.h"

namespace tamrisk::cli {
namespace {

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

// A console, not merely a character device (NUL is one too).
bool IsTerminal(int fd) {
    DWORD mode = 0;
    return ::GetConsoleMode(HandleOf(fd), &mode) != 0;
}

int TerminalWidth(std::FILE* out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(HandleOf(_fileno(out)), &info)) {
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) return width - 1;
    }
    return 79;
}

void DiscardTerminalInput(int fd) {
    ::FlushConsoleInputBuffer(HandleOf(fd));
}

}  // namespace tamrisk::cli
