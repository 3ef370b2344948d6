#include "ui/WindowTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "trace/debug_trace.h"

#if defined(TAMRISK_WITH_JOURNAL)
// The source file and line of the call say nothing to whoever reads the trace.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#endif

namespace tamrisk {

namespace {

// Appends each line with its line end in one write(2), so that lines of
// threads writing at once never mix.
class TraceFile {
public:
    explicit TraceFile(int fd) : fd_(fd) {}
    ~TraceFile() { ::close(fd_); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    void Write(std::string_view text) const {
        const int savedErrno = errno;
        std::string line;
        line.reserve(text.size() + 1);
        line.append(text).push_back('\n');
        const char* data = line.data();
        std::size_t size = line.size();
        while (size > 0) {
            const ssize_t written = ::write(fd_, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;  // nowhere left to report it
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        errno = savedErrno;
    }

private:
    int fd_;
};

void ToJournal([[maybe_unused]] std::string_view text) {
#if defined(TAMRISK_WITH_JOURNAL)
    // Without a journal the line is lost: the terminal is not its place. The
    // fields go as they are (sd_journal_send would trim the hex dump's last
    // blank).
    const int savedErrno = errno;
    std::string message = "MESSAGE=";
    message.append(text);
    static constexpr char kPriority[] = "PRIORITY=7";  // LOG_DEBUG
    static const std::string kIdentifier = std::string("SYSLOG_IDENTIFIER=") + kTraceIdentifier;
    iovec fields[3] = {
        {message.data(), message.size()},
        {const_cast<char*>(kPriority), sizeof kPriority - 1},
        {const_cast<char*>(kIdentifier.data()), kIdentifier.size()},
    };
    sd_journal_sendv(fields, 3);
    errno = savedErrno;
#endif
}

}  // namespace

std::optional<std::string> InstallWindowTrace(const std::string& setting) {
    if (setting.empty()) {
        SetTraceSink(ToJournal);
        return std::nullopt;
    }
    if (setting == "-") {
        SetTraceSink({});  // standard error
        return std::nullopt;
    }
    const int fd = ::open(setting.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return LastErrorText();
    auto file = std::make_shared<const TraceFile>(fd);
    SetTraceSink([file](std::string_view line) { file->Write(line); });
    return std::nullopt;
}

}  // namespace tamrisk
