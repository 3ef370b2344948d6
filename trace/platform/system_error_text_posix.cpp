// The system's error texts: errno and strerror_r.
#include <cerrno>
#include <cstring>
#include <string>

#include "trace/debug_trace.h"

namespace tamrisk {
namespace {

// strerror_r comes in two shapes; these overloads take whichever the C
// library declares.
[[maybe_unused]] std::string FromStrerror(int result, const char* buffer) {
    return result == 0 ? std::string(buffer) : std::string();
}
[[maybe_unused]] std::string FromStrerror(const char* text, const char* /*buffer*/) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

std::string LastErrorText() {
    const int code = errno;
    char buffer[256];
    buffer[0] = '\0';
    std::string text = FromStrerror(strerror_r(code, buffer, sizeof buffer), buffer);
    errno = code;
    return text;
}

}  // namespace tamrisk
