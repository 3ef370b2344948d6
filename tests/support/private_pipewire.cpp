/*
 * Runs a PipeWire daemon as a child process inside a scratch folder and points the calling
 * process's environment at it. Start creates the folder, writes the configuration, forks the
 * daemon with an environment built from nothing, and polls its socket until a connection succeeds.
 * The folder and the pid are the shared state: Kill drops the pid alone, so the next Start uses
 * the same paths again, while Stop drops both. Each failure after the folder exists goes through
 * Stop, so nothing of it stays behind.
 */
#include "tests/support/private_pipewire.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tamrisk::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kPipeWire = "/usr/bin/pipewire";
constexpr const char* kPwJack = "/usr/bin/pw-jack";

std::string TempDir() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace

PrivatePipeWire::PrivatePipeWire(PipeWireOptions options) : options_(options) {}

PrivatePipeWire::~PrivatePipeWire() {
    Stop();
}

bool PrivatePipeWire::Available() {
    return access(kPipeWire, X_OK) == 0 && access(kPwJack, X_OK) == 0;
}

std::vector<std::string> PrivatePipeWire::PwJack() const {
    return {kPwJack, "-p", std::to_string(options_.quantum), "-s", std::to_string(options_.rate)};
}

bool PrivatePipeWire::WriteConfig() const {
    // Errors in ec are not looked at here: if the configuration folder is missing, the stream
    // below fails to open and the result is false.
    std::error_code ec;
    // Files in pipewire.conf.d are merged over the installed pipewire.conf, so only the settings
    // that differ are written.
    const fs::path conf = fs::path(dir_) / "config/pipewire/pipewire.conf.d";
    fs::create_directories(conf, ec);
    fs::create_directories(fs::path(dir_) / "home", ec);
    fs::create_directories(fs::path(dir_) / "state", ec);
    fs::create_directories(fs::path(dir_) / "run", ec);
    // A runtime folder is expected to be open to its owner alone, whatever the umask left.
    chmod((dir_ + "/run").c_str(), 0700);
    std::ofstream out(conf / "tamrisk-test.conf");
    // The graph runs at the test's quantum; the floor of 1024 that PipeWire
    // sets inside a virtual machine is lifted, or small quanta never run.
    out << "context.properties = {\n"
        << "    default.clock.rate = " << options_.rate << "\n"
        << "    default.clock.quantum = " << options_.quantum << "\n"
        << "    default.clock.min-quantum = 16\n"
        << "    vm.overrides = { default.clock.min-quantum = 16 }\n"
        << "}\n";
    // The flush brings a write error, such as a full disk, into the stream's state while it can
    // still be returned; the destructor would swallow it.
    return static_cast<bool>(out.flush());
}

bool PrivatePipeWire::Answers() const {
    const std::string path = dir_ + "/run/pipewire-0";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit together with its closing NUL: in Linux's 108 bytes, 107 characters pass
    // and 108 do not. With a very long TMPDIR the answer stays false and Start runs into its
    // timeout.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Connecting proves more than the file's presence: after Kill the old socket file may still
    // lie there, but connect is refused until a new daemon listens.
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string PrivatePipeWire::LogText() const {
    std::ifstream in(dir_ + "/pipewire.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PrivatePipeWire::Start() {
    if (Running()) return true;
    if (!Available()) {
        error_ = "pipewire or pw-jack is not installed";
        return false;
    }
    // Empty on the first Start and after Stop. After Kill the folder is still set and is used
    // again. mkdtemp replaces the XXXXXX inside pattern, so pattern then holds the real path.
    if (dir_.empty()) {
        std::string pattern = TempDir() + "/tamrisk-pipewire-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error_ = "cannot make a scratch folder: " + std::string(std::strerror(errno));
            return false;
        }
        dir_ = pattern;
    }
    if (!WriteConfig()) {
        error_ = "cannot write the configuration in " + dir_;
        Stop();
        return false;
    }

    // Its whole environment is its own: no session bus, no display, the
    // private folders.
    const std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "HOME=" + dir_ + "/home",
        "XDG_RUNTIME_DIR=" + dir_ + "/run",
        "PIPEWIRE_RUNTIME_DIR=" + dir_ + "/run",
        "XDG_CONFIG_HOME=" + dir_ + "/config",
        "XDG_STATE_HOME=" + dir_ + "/state",
        "DBUS_SESSION_BUS_ADDRESS=disabled:",
    };
    std::vector<char*> envp;
    // execve wants writable char pointers, which the const list cannot give. envp points into this
    // copy, so the copy must not change before the exec.
    std::vector<std::string> envCopy = env;
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = kPipeWire;
    char* argv[] = {program.data(), nullptr};
    const std::string log = dir_ + "/pipewire.log";
    // O_TRUNC means a Start after Kill discards the output of the earlier run.
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    // Compared in the child to catch a parent that died before prctl took effect. Linux sends the
    // death signal when the thread that forked ends, so Start belongs on a thread that outlives
    // the daemon.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // No PipeWire outlives a crashed test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        if (logFd >= 0) {
            dup2(logFd, 1);
            dup2(logFd, 2);
        }
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    if (logFd >= 0) close(logFd);
    if (pid < 0) {
        error_ = "cannot start pipewire: " + std::string(std::strerror(errno));
        Stop();
        return false;
    }
    pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
    while (!Answers()) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped, so its id may be given to another process. Clearing it first
            // keeps the Stop below from signalling or waiting for that id.
            pid_ = -1;
            error_ = "pipewire ended at start:\n" + LogText();
            Stop();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The log is copied into error_ before Stop, which deletes the folder that holds it.
            error_ = "pipewire did not answer in time:\n" + LogText();
            Stop();
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }

    // This process's clients, and the children it starts, meet only it.
    setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    // The environment is changed only once the daemon answers, so a failed Start leaves it as it
    // was.
    setenv("PIPEWIRE_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    // Either variable could name another server and lead clients past the private folders.
    unsetenv("PIPEWIRE_REMOTE");
    unsetenv("JACK_DEFAULT_SERVER");
    error_.clear();
    return true;
}

// Does nothing without a process. Otherwise it polls for up to 3 seconds, then sends SIGKILL,
// which cannot be caught, so the wait after it needs no bound. The child is reaped on both ways
// out, before the pid is cleared.
void PrivatePipeWire::End(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
}

void PrivatePipeWire::Kill() {
    End(SIGKILL);
}

void PrivatePipeWire::Stop() {
    // The daemon must be gone before its folder is removed, or it could still write there.
    End(SIGTERM);
    if (!dir_.empty()) {
        std::error_code ec;
        // Errors go to ec instead of being thrown, which matters because the destructor runs this
        // too.
        fs::remove_all(dir_, ec);
        // Makes a repeated Stop harmless and the next Start create a new folder.
        dir_.clear();
    }
}

}  // namespace tamrisk::testing
