/*
 * Starts programs as child processes, with output going to files or to a pseudo-terminal, and
 * watches them by polling. Both constructors leave a process id that the waits, Signal and the
 * destructor work on; a status of -3 marks a child whose end has not been collected yet. The file
 * helpers read the whole file again on each look, so the waits built on them need no notice from
 * the program that writes it. StartJackDevice joins the two halves: its child writes to files that
 * a caller can then poll.
 */
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "trace/trace_texts.h"

// Handed to each spawn, so a child sees the same environment as the test process.
extern char** environ;

namespace tamrisk::e2e {

// The program is started by the path in argv[0], without a search of PATH. Standard input is
// /dev/null, so a child that reads it sees end of file at once.
Child::Child(const std::vector<std::string>& argv, const std::filesystem::path& out,
             const std::filesystem::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn wants writable char pointers. They point into these copies, which must stay
    // unchanged until the spawn has returned.
    std::vector<std::string> copies = argv;
    std::vector<char*> args;
    for (auto& a : copies) args.push_back(a.data());
    args.push_back(nullptr);
    started_ = std::chrono::steady_clock::now();
    // A failed spawn may leave any value in pid_; -1 makes Started() false and keeps kill and
    // waitpid away from a foreign process.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

// Each early return leaves pid_ at -1, so the child counts as not started, while the destructor
// still closes a terminal that was opened. O_NOCTTY keeps the terminal from becoming the test's
// own controlling one, and O_CLOEXEC keeps our end out of the child.
Child::Child(const std::vector<std::string>& argv, OnTerminal) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) return;
    const char* name = ptsname(terminal_);
    if (name == nullptr) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A new session opening the terminal first makes it its controlling
    // one, so that a typed Ctrl-C reaches it as SIGINT.
    posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
    // File actions run in the order they were added, so descriptor 0 is already the terminal when
    // it is copied to 1 and 2.
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<std::string> copies = argv;
    std::vector<char*> args;
    for (auto& a : copies) args.push_back(a.data());
    args.push_back(nullptr);
    started_ = std::chrono::steady_clock::now();
    if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    // Once the status is collected the system may give the process id to another process, so only
    // an uncollected child is killed.
    if (pid_ > 0 && status_ == -3) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
}

// Takes at most one chunk of 4096 bytes, waiting up to `timeout` for it. End of file or a read
// error adds nothing to shown_.
void Child::ReadTerminal(std::chrono::milliseconds timeout) {
    if (terminal_ < 0) return;
    pollfd readable{terminal_, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(timeout.count())) <= 0) return;
    char chunk[4096];
    const ssize_t n = read(terminal_, chunk, sizeof chunk);
    if (n > 0) shown_.append(chunk, static_cast<std::size_t>(n));
}

void Child::Type(const std::string& text) {
    if (terminal_ < 0) return;
    [[maybe_unused]] ssize_t n = write(terminal_, text.data(), text.size());
}

// Searches all that was shown since the start, so text from before the call counts too. The text
// is looked for before the clock, so a match already there succeeds even with a zero timeout.
bool Child::WaitForTerminalText(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (shown_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ReadTerminal(10ms);
    }
    return true;
}

// Picks up one chunk that is already waiting. The reference is to shown_ itself, so its content
// grows with later reads.
const std::string& Child::TerminalText() {
    ReadTerminal(0ms);
    return shown_;
}

int Child::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    return WaitWhile([deadline] { return std::chrono::steady_clock::now() <= deadline; });
}

// A missing file gives the size -1 and an empty one equals the starting 0, so neither counts as
// growth. With a stall of 10 s and a limit of 60 s, a file last grown at 25 s lets the child run
// until just after 35 s.
int Child::WaitWhileGrowing(const std::filesystem::path& output, std::chrono::milliseconds stall,
                            std::chrono::milliseconds limit) {
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto deadline = now() + limit;
    auto grew = now();
    std::uintmax_t size = 0;
    return WaitWhile([&] {
        std::error_code ignored;
        const std::uintmax_t current = std::filesystem::file_size(output, ignored);
        if (current != size && current != static_cast<std::uintmax_t>(-1)) {
            size = current;
            grew = now();
        }
        return now() <= deadline && now() - grew <= stall;
    });
}

// Shared loop of both waits. The exit is checked before keepWaiting, so a child that ended in time
// is not reported as killed. A result is kept, and later calls return it without touching the
// process id again.
int Child::WaitWhile(const std::function<bool()>& keepWaiting) {
    if (pid_ <= 0) return -1;
    if (status_ != -3) return status_;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        // A program that writes to a full terminal would wait for us.
        ReadTerminal(0ms);
        if (!keepWaiting()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = -1;
            return status_;
        }
        std::this_thread::sleep_for(5ms);
    }
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // Exit codes are 0 to 255, so the negative values for killed, signalled and pending cannot be
    // mistaken for one.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    return status_;
}

void Child::Signal(int signal) {
    if (pid_ > 0 && status_ == -3) kill(pid_, signal);
}

// A file that cannot be opened reads as empty, which lets the waits below begin before the program
// has created it.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

std::string ReadText(const std::filesystem::path& path) {
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A last line without its line end counts as a line too: "a\nb" gives two, and so does "a\nb\n".
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes MakeFirmware(std::size_t size, std::uint8_t initCommand, std::uint8_t circuitType,
                   unsigned seed) {
    return testing::FirmwareBuilder(size)
        .Identity(testing::kMainCpuIdentity)
        .InitCommand(initCommand)
        .CircuitType(circuitType)
        .Random(seed)
        .Build();
}

// Only whole lines that equal one of the two texts count, so three first handovers and one repeat
// give 4.
std::size_t FramesSent(const std::filesystem::path& trace) {
    std::size_t sent = 0;
    for (const auto& line : ReadLines(trace)) {
        if (line == trace_texts::kOutputDone || line == trace_texts::kJackHandedAgain) ++sent;
    }
    return sent;
}

// Drops only repeats that directly follow each other: A A B A becomes A B A, so a frame that
// rightly comes again later is kept.
std::vector<std::string> WithoutRepeats(std::vector<std::string> frames) {
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

bool WaitForText(const std::filesystem::path& path, const std::string& text,
                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ReadText(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool WaitForLines(const std::filesystem::path& path, std::size_t lines,
                  std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ReadLines(path).size() < lines) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Both times come from the same clock reading of a round, so the result is 0 when both counts are
// first met in one look. `first` must not exceed `second`, since sawFirst has to be set before it
// is subtracted.
double SecondsBetweenLines(const std::filesystem::path& path, std::size_t first, std::size_t second,
                           std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::chrono::steady_clock::time_point sawFirst{};
    bool seenFirst = false;
    for (;;) {
        const std::size_t lines = ReadLines(path).size();
        const auto now = std::chrono::steady_clock::now();
        if (!seenFirst && lines >= first) {
            sawFirst = now;
            seenFirst = true;
        }
        if (lines >= second) return std::chrono::duration<double>(now - sawFirst).count();
        if (now > deadline) return -1;
        std::this_thread::sleep_for(5ms);
    }
}

// The client name carries the process id but the files do not: "dev" in process 4711 is client
// dev-4711 with image dev.img. The caller's options come after the fixed ones.
std::unique_ptr<Child> StartJackDevice(const std::string& server, const std::filesystem::path& dir,
                                       const std::string& name,
                                       const std::vector<std::string>& options) {
    std::vector<std::string> argv = {
        DevsimProgram(),       "--server", server, "--name", RunName(name), "--image",
        dir / (name + ".img"), "--json"};
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<Child>(argv, dir / (name + ".dev.out"), dir / (name + ".dev.err"));
}

std::string RunName(const std::string& base) {
    return base + "-" + std::to_string(getpid());
}

std::string DevsimProgram() {
    return TAMRISK_DEVSIM;
}
std::string FlashCliProgram() {
    return TAMRISK_FLASH_CLI;
}

}  // namespace tamrisk::e2e
