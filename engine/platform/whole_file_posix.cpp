// The whole-file read on POSIX: open, flock, fstat, read.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/platform/whole_file.h"
#include "trace/debug_trace.h"
#include "trace/trace_texts.h"

namespace tamrisk::platform {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

WholeFile Failed(WholeFileStatus status, std::string traceLine, std::string reason) {
    WholeFile file;
    file.status = status;
    file.traceLine = std::move(traceLine);
    file.reason = std::move(reason);
    return file;
}

// The error text is taken first, before anything else can change errno.
WholeFile OpenFailed() {
    const bool held = errno == EWOULDBLOCK;
    const std::string error = LastErrorText();
    return Failed(WholeFileStatus::kOpenFailed,
                  trace_texts::CallFailed(trace_texts::kOpenCall, error),
                  held ? "another program holds it open" : error);
}

}  // namespace

WholeFile ReadWholeFile(const std::string& fileName, std::int64_t maxSize) {
    // O_NONBLOCK keeps a FIFO from blocking the open until a writer appears.
    FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return OpenFailed();

    // Advisory only: keeps out other programs that lock too, and refuses a
    // file that one of them holds.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return OpenFailed();

    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return OpenFailed();
    if (!S_ISREG(status.st_mode)) {
        return Failed(WholeFileStatus::kOpenFailed, trace_texts::kNotARegularFile,
                      "not a regular file");
    }
    if (status.st_size > maxSize) {
        return Failed(WholeFileStatus::kTooLarge, trace_texts::kFileTooLarge,
                      std::to_string(status.st_size) + " bytes; a firmware file holds at most " +
                          std::to_string(maxSize) + " bytes");
    }

    const auto size = static_cast<std::size_t>(status.st_size);
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    ssize_t got;
    do {
        got = ::read(file.get(), data.get(), size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const std::string error = LastErrorText();
        return Failed(WholeFileStatus::kReadFailed,
                      trace_texts::CallFailed(trace_texts::kReadCall, error), error);
    }
    // A short read would leave part of the image undefined.
    if (static_cast<std::size_t>(got) != size) {
        return Failed(WholeFileStatus::kReadFailed,
                      trace_texts::ShortRead(static_cast<std::uint64_t>(got), size), "");
    }

    WholeFile whole;
    whole.status = WholeFileStatus::kRead;
    whole.data = std::move(data);
    whole.size = size;
    return whole;
}

}  // namespace tamrisk::platform
