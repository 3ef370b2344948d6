/*
 * Opens the trace file, compares it with the firmware file, empties it and installs it as the
 * trace sink, in that order, so a refusal or failure leaves the earlier sink in place.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/flash_cli/trace_file.h"
#include "trace/debug_trace.h"

namespace tamrisk::cli {

TraceFileResult OpenTraceFile(const std::string& path, const std::string& firmware) {
    const auto cannot = [&path] {
        return TraceFileResult{false, false,
                               "cannot write the trace to " + path + ": " + std::strerror(errno)};
    };
    // O_APPEND puts each line at the file's current end, and O_NOCTTY keeps a terminal named as
    // the trace from becoming the controlling one.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return cannot();
    struct stat trace {
    }, firmwareStat{};
    const bool known = fstat(fd, &trace) == 0;
    // Equal device and inode numbers mean one file, whatever the two paths look like.
    if (known && !firmware.empty() && stat(firmware.c_str(), &firmwareStat) == 0 &&
        trace.st_dev == firmwareStat.st_dev && trace.st_ino == firmwareStat.st_ino) {
        close(fd);
        return {false, true,
                "the trace file " + path + " is the firmware file " + firmware +
                    "; give the trace another name"};
    }
    // A terminal or a pipe named as the trace has nothing to empty.
    if (known && S_ISREG(trace.st_mode) && ftruncate(fd, 0) != 0) {
        // Built before close, which may change errno.
        const TraceFileResult failed = cannot();
        close(fd);
        return failed;
    }
    SetTraceSink([fd](std::string_view line) {
        std::string whole(line);
        whole += '\n';
        // One write per line, so lines from other threads never mix.
        [[maybe_unused]] ssize_t n = write(fd, whole.data(), whole.size());
    });
    return {};
}

}  // namespace tamrisk::cli
