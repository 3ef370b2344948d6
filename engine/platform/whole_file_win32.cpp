// The whole-file read on Windows: CreateFileA, GetFileSizeEx, ReadFile.
#include <windows.h>

#include "engine/platform/whole_file.h"
#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk::platform {
namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

WholeFile Failed(WholeFileStatus status, std::string traceLine, std::string reason) {
    WholeFile file;
    file.status = status;
    file.traceLine = std::move(traceLine);
    file.reason = std::move(reason);
    return file;
}

// The error text is taken first, before anything else can change the last error.
WholeFile CallFailed(WholeFileStatus status, const char* call) {
    const bool held = ::GetLastError() == ERROR_SHARING_VIOLATION;
    const std::string error = LastErrorText();
    return Failed(status, trace_texts::CallFailed(call, error),
                  held ? "another program holds it open" : error);
}

}  // namespace

WholeFile ReadWholeFile(const std::string& fileName, std::int64_t maxSize) {
    // Shared for reading only: a program that has the file open for writing
    // keeps it from being opened, and none can start writing it meanwhile.
    FileHandle file(::CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return CallFailed(WholeFileStatus::kOpenFailed, trace_texts::kOpenCall);
    }
    // A console, a pipe or a device opens too, but holds no firmware.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return Failed(WholeFileStatus::kOpenFailed, trace_texts::kNotARegularFile,
                      "not a regular file");
    }

    LARGE_INTEGER fileSize{};
    if (!::GetFileSizeEx(file.get(), &fileSize)) {
        return CallFailed(WholeFileStatus::kOpenFailed, trace_texts::kOpenCall);
    }
    if (fileSize.QuadPart > maxSize) {
        return Failed(WholeFileStatus::kTooLarge, trace_texts::kFileTooLarge,
                      std::to_string(fileSize.QuadPart) + " bytes; a firmware file holds at most " +
                          std::to_string(maxSize) + " bytes");
    }

    // The limit keeps the size within the 32 bits one ReadFile takes.
    const auto size = static_cast<DWORD>(fileSize.QuadPart);
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    DWORD got = 0;
    if (!::ReadFile(file.get(), data.get(), size, &got, nullptr)) {
        return CallFailed(WholeFileStatus::kReadFailed, trace_texts::kReadCall);
    }
    // A short read would leave part of the image undefined.
    if (got != size) {
        return Failed(WholeFileStatus::kReadFailed, trace_texts::ShortRead(got, size), "");
    }

    WholeFile whole;
    whole.status = WholeFileStatus::kRead;
    whole.data = std::move(data);
    whole.size = size;
    return whole;
}

}  // namespace tamrisk::platform
