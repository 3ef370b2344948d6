/*
 * Runs jackd as a separate process on the dummy backend and counts it as started once a JACK
 * client can open a connection to it by name. Launch checks the name, then goes through Spawn and
 * AwaitAnswer for each scheduling mode it may use, and clears away a failed attempt with End
 * before the next one takes the same name. If jackd's log reports that no server slot is free,
 * Launch reclaims slots of ended servers once and then keeps trying until a deadline. The caller
 * keeps the pid and the name, which End needs to stop the server and remove its files.
 */
#include "tests/support/private_jackd/private_jackd.h"

#include <dirent.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "midi/mm/backends/jack/silence_libjack.h"
#include "tests/support/private_jackd/jack_registry.h"

extern char** environ;

namespace tamrisk::jackd {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What every name made here starts with; slots of ended servers under it
// are ours to reclaim when the registry is full.
constexpr const char* kNamePrefix = "tamrisk-";

// Searches PATH in order and returns the first executable match, or an empty string. An empty
// entry means the current folder, as in a shell: "/a::/b" tries /a, then ".", then /b.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The pointers lead into the strings of args, so args must stay alive and unchanged until the
// exec. execv finds the end of the list by the null pointer.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Waits for a child of ours, bounded; true once it is reaped.
bool Reap(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, for instance because AwaitAnswer
        // has already collected it, so it counts as reaped.
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

// Waits for a process that is not ours to end, bounded.
bool AwaitEnd(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!ProcessEnded(pid)) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A file that cannot be opened gives an empty string. Reading to the end of the stream, not by
// file size, also suits files under /proc, which report a size of 0.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns -1 when jackd is not found or the fork fails. A valid pid does not yet prove that jackd
// runs: a failed exec ends the child with 127, which AwaitAnswer notices.
pid_t Spawn(const LaunchOptions& options, bool realtime) {
    std::string jackd = FindProgram("jackd");
    if (jackd.empty()) return -1;
    std::vector<std::string> args{jackd, "--name", options.name,
                                  realtime ? "--realtime" : "--no-realtime"};
    if (options.sync) args.push_back("--sync");
    for (const char* a : {"-d", "dummy", "-r"}) args.emplace_back(a);
    args.push_back(std::to_string(options.rate));
    args.emplace_back("-p");
    args.push_back(std::to_string(options.period));
    for (const char* a : {"-C", "0", "-P", "0"}) args.emplace_back(a);
    // The argument list is complete before the fork. In a program with several threads the child
    // must not allocate, since another thread may have held the allocator's lock at the fork.
    auto argv = Argv(args);

    // O_TRUNC gives each attempt an empty log, so SlotsFull judges that attempt alone. O_CLOEXEC
    // closes this descriptor at the exec, while the copies that dup2 makes on 1 and 2 stay open.
    int log = options.logPath.empty()
                  ? -1
                  : open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Taken before the fork for the comparison in the child. If the launcher dies before prctl
    // takes effect, no death signal will come; getppid then gives another pid and the child leaves
    // by itself.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (options.dieWithLauncher) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
        } else {
            // A session of its own keeps the server clear of the hangup and the Ctrl-C of the
            // launcher's terminal.
            setsid();
        }
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            if (log < 0) log = devnull;
        }
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which exit
        // would run and write a second time.
        _exit(127);
    }
    if (log >= 0) close(log);
    return pid;
}

// False means either that the child has ended, in which case it is reaped here, or that the time
// is up and it may still run. Launch passes both cases to End.
bool AwaitAnswer(pid_t pid, const LaunchOptions& options) {
    const auto deadline = Clock::now() + options.startTimeout;
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        if (Answers(options.name)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Relies on the wording of jackd's messages. Without a match Launch gives up after the first round
// instead of waiting for a slot.
bool SlotsFull(const std::string& log) {
    return log.find("Too many servers") != std::string::npos ||
           log.find("registration limit") != std::string::npos;
}

bool IsDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// No '_' (it separates the parts of jackd's file names) and nothing a path
// or a shell would read as more.
bool ValidName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && name.front() != '-' && name.front() != '.' &&
           name.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") ==
               std::string::npos;
}

}  // namespace

// std::hex comes after the pid, so the pid stays decimal and only the random part is hexadecimal,
// at most six digits without leading zeros: pid 4242 and 0x0012ab give "tamrisk-4242-12ab". Launch
// refuses the name if the prefix holds a '_'.
std::string UniqueServerName(const std::string& prefix) {
    std::random_device random;
    std::ostringstream name;
    name << prefix << '-' << getpid() << '-' << std::hex << (random() & 0xffffff);
    return name.str();
}

bool Answers(const std::string& name) {
    // Not jack_lsp: libjack names a client's socket after the client alone,
    // so clients of one name opened at the same moment on two servers (two
    // test runs probing theirs) take each other's socket. A name of its own
    // per probe avoids that.
    tamrisk::mm::SilenceLibjack();
    static std::atomic<unsigned> probes{0};
    const std::string client =
        "tamrisk-probe-" + std::to_string(getpid()) + "-" + std::to_string(probes++);
    jack_status_t status{};
    // JackNoStartServer keeps libjack from starting a server just to satisfy the probe.
    // JackServerName makes it read the last argument, and JackUseExactName makes a taken client
    // name an error instead of a silent rename.
    jack_client_t* c = jack_client_open(
        client.c_str(),
        static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName), &status,
        name.c_str());
    if (c == nullptr) return false;
    jack_client_close(c);
    return true;
}

bool Launch(const LaunchOptions& options, Server& server, std::string& error) {
    if (!ValidName(options.name)) {
        error =
            "a private JACK server's name holds letters, digits, '-' and '.' only: " + options.name;
        return false;
    }
    if (FindProgram("jackd").empty()) {
        error = "jackd not found on PATH";
        return false;
    }
    // Must come before the first Spawn: a server already running under this name would answer the
    // probe in AwaitAnswer and pass for the new child.
    if (Answers(options.name)) {
        error = "a JACK server named " + options.name + " is running already";
        return false;
    }
    const auto slotDeadline = Clock::now() + options.slotTimeout;
    bool reclaimed = false;
    for (;;) {
        error.clear();
        bool full = false;
        // As root this tries real-time first and then without; other users get the second attempt
        // alone.
        for (bool realtime : {true, false}) {
            // Real-time needs root and a container that grants rtprio.
            if (realtime && geteuid() != 0) continue;
            const pid_t pid = Spawn(options, realtime);
            if (pid < 0) {
                error = "cannot start jackd";
                return false;
            }
            if (AwaitAnswer(pid, options)) {
                server = {pid, realtime};
                return true;
            }
            // End kills and reaps the attempt and removes its files and registry entries, so the
            // next attempt can use the same name.
            Server failed{pid, realtime};
            End(failed, options.name, SIGKILL, true);
            // Read after End, when the process can write no more, and before the next Spawn
            // empties the file. With an empty logPath there is no text, so a full registry is not
            // recognised and Launch does not wait.
            const std::string log = ReadFile(options.logPath);
            full = full || SlotsFull(log);
            error += std::string(error.empty() ? "" : "\n") + "jackd " +
                     (realtime ? "--realtime" : "--no-realtime") + " did not answer:\n" + log;
        }
        // error is cleared at the start of a round, so the caller gets the output of the last
        // round, not of the whole wait.
        if (!full || Clock::now() > slotDeadline) return false;
        // All eight slots taken: free those of ended servers of ours once,
        // then wait for one of the live ones to end.
        if (!reclaimed) {
            // The slots are free by now, so pid -1 makes RemoveLeftovers skip the registry and
            // delete only the files in /dev/shm.
            for (const auto& name : ReclaimEndedServers(kNamePrefix, nullptr))
                RemoveLeftovers(-1, name);
            reclaimed = true;
        } else {
            std::this_thread::sleep_for(200ms);
        }
    }
}

// The pid is cleared first, so a second End on the same Server does nothing. A child is reaped
// with waitpid; another process can only be watched, and is signalled only if its command line
// still shows this server.
void End(Server& server, const std::string& name, int signal, bool child) {
    if (server.pid <= 0) return;
    const pid_t pid = server.pid;
    server.pid = -1;
    if (child) {
        kill(pid, signal);
        if (!Reap(pid, 3s)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } else if (IsServerProcess(pid, name)) {
        kill(pid, signal);
        if (!AwaitEnd(pid, 3s)) {
            kill(pid, SIGKILL);
            AwaitEnd(pid, 3s);
        }
    }
    // Also reached when the process had already gone or its id now belongs to another program, so
    // a crashed server's files are still removed.
    RemoveLeftovers(pid, name);
}

void RemoveLeftovers(pid_t pid, const std::string& name) {
    if (!ValidName(name)) return;
    if (pid > 0 && !ProcessEnded(pid) && IsServerProcess(pid, name)) return;  // still serving
    if (pid > 0) ReleaseServerEntries(pid, name, nullptr, nullptr);
    // jackd's socket is jack_NAME_UID_N and its semaphores jack_sem.UID_NAME_CLIENT,
    // both in /dev/shm. Names made here hold no '_', so no other server's
    // files have these forms.
    const std::string uid = std::to_string(geteuid());
    // For name "demo-1" and user 1000 the socket prefix is "jack_demo-1_1000_".
    // "jack_demo-1_1000_0" matches; a file with nothing or with letters after the prefix does not.
    const std::string socket = "jack_" + name + "_" + uid + "_";
    const std::string semaphore = "jack_sem." + uid + "_" + name + "_";
    DIR* dir = opendir("/dev/shm");
    if (dir == nullptr) return;
    // Paths are collected first and unlinked after closedir, because what readdir returns is not
    // well defined while entries are being removed.
    std::vector<std::string> doomed;
    while (dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        if ((file.starts_with(socket) && IsDigits(file.substr(socket.size()))) ||
            (file.starts_with(semaphore) && file.size() > semaphore.size())) {
            doomed.push_back("/dev/shm/" + file);
        }
    }
    closedir(dir);
    for (const auto& file : doomed) unlink(file.c_str());
}

bool IsServerProcess(pid_t pid, const std::string& name) {
    if (pid <= 0) return false;
    // In cmdline a NUL ends each argument. The length 8 is needed because a plain C string would
    // stop at the leading NUL. The NUL after the name keeps "demo-1" from matching "demo-12". An
    // ended process gives an empty text and so false.
    std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    return cmdline.find(std::string("\0--name\0", 8) + name + std::string("\0", 1)) !=
           std::string::npos;
}

}  // namespace tamrisk::jackd
