// The trace on the debug output, where a debugger or a debug-output viewer
// shows it.
#include <windows.h>

#include <string>

#include "trace/platform/trace_output.h"

namespace tamrisk::platform {

// One call per line: the debug output takes a zero-terminated string, so the
// text is copied once with its line end.
void WriteTraceLine(std::string_view text) {
    const DWORD savedError = ::GetLastError();
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\n");
    ::OutputDebugStringA(line.c_str());
    ::SetLastError(savedError);
}

}  // namespace tamrisk::platform
