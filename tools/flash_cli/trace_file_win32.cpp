/*
 * Opens the trace file, checks by file identity that it is not the firmware, empties it and hands
 * it to the trace as a sink. Every refusal returns before the sink is installed, and the handle
 * then closes by itself. Once installed, the sink shares ownership of the handle and its lock.
 */
#include <windows.h>

#include <memory>
#include <mutex>

#include "tools/flash_cli/trace_file.h"
#include "trace/debug_trace.h"

namespace tamrisk::cli {
namespace {

// Owns one handle and closes it once; copying is deleted because two owners would close it twice.
struct Handle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE h) : handle(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

// Opens the other name with no access rights, enough to query its identity. Volume serial and file
// index are compared while both handles are open; a file that cannot be opened or queried counts
// as different.
bool SameFile(HANDLE a, const std::string& other) {
    const Handle b(::CreateFileA(other.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return b.handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(a, &ia) &&
           ::GetFileInformationByHandle(b.handle, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace

TraceFileResult OpenTraceFile(const std::string& path, const std::string& firmware) {
    const auto cannot = [&path] {
        return TraceFileResult{false, false,
                               "cannot write the trace to " + path + ": " + LastErrorText()};
    };
    auto file = std::make_shared<Handle>();
    file->handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file->handle == INVALID_HANDLE_VALUE) return cannot();
    if (!firmware.empty() && SameFile(file->handle, firmware)) {
        return {false, true,
                "the trace file " + path + " is the firmware file " + firmware +
                    "; give the trace another name"};
    }
    // A console or a pipe named as the trace has nothing to empty.
    if (::GetFileType(file->handle) == FILE_TYPE_DISK && !::SetEndOfFile(file->handle)) {
        return cannot();
    }
    // std::function needs a copyable target and a mutex is not, so copies of the sink share one
    // lock and one handle; the file closes when the last copy goes.
    auto lock = std::make_shared<std::mutex>();
    SetTraceSink([file, lock](std::string_view line) {
        std::string whole(line);
        whole += '\n';
        // One write per line, so lines from other threads never mix.
        const std::lock_guard<std::mutex> held(*lock);
        DWORD written = 0;
        ::WriteFile(file->handle, whole.data(), static_cast<DWORD>(whole.size()), &written,
                    nullptr);
    });
    return {};
}

}  // namespace tamrisk::cli
