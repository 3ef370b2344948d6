// The system's error texts: GetLastError and FormatMessageA.
#include <windows.h>

#include <string>

#include "trace/debug_trace.h"

namespace tamrisk {

std::string LastErrorText() {
    const DWORD code = ::GetLastError();
    char* buffer = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer),
        0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text.assign(buffer, length);
    } else {
        text = "Error " + std::to_string(code);
    }
    if (buffer != nullptr) ::LocalFree(buffer);
    // The system's texts end with a line end, which a trace line must not hold.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    ::SetLastError(code);
    return text;
}

}  // namespace tamrisk
