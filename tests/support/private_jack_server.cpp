#include "tests/support/private_jack_server.h"

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace tamrisk::testing {
namespace {

using Clock = std::chrono::steady_clock;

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

// libjack's registry holds eight servers and frees the entry of a killed
// one only when a server of the same name starts again. Private servers take
// turns, so they all share one name and never fill the registry.
constexpr const char* kDefaultServerName = "tamrisk-test";

std::string TempDir() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Runs `jack_lsp -s name` quietly; true when it reached the server.
bool ServerAnswers(const std::string& lsp, const std::string& name) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{lsp, "-s", name};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, lsp.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;

    // jack_lsp gives up on its own when nothing listens; bound it anyway.
    auto deadline = Clock::now() + std::chrono::seconds(3);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return false;
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void RemoveJackServerFiles(const std::string& serverName) {
    // jackd keeps its sockets and semaphores in /dev/shm: jack_NAME_UID_N and
    // jack_sem.UID_NAME_*.
    for (const std::string& pattern :
         {"/dev/shm/jack_" + serverName + "_*", "/dev/shm/jack_sem.*_" + serverName + "_*"}) {
        glob_t found{};
        if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
            for (std::size_t i = 0; i < found.gl_pathc; ++i) unlink(found.gl_pathv[i]);
        }
        globfree(&found);
    }
}

PrivateJackServer::PrivateJackServer(JackServerOptions options) : options_(std::move(options)) {
    if (options_.name.empty()) options_.name = kDefaultServerName;
    logPath_ = TempDir() + "/jackd-" + options_.name + ".log";
}

PrivateJackServer::~PrivateJackServer() {
    Stop();
    unlink(logPath_.c_str());
}

bool PrivateJackServer::Start() {
    if (Running()) return true;
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", options_.name.c_str(), 1);
    RemoveStaleFiles();

    // jackd servers started side by side on one machine trip over each
    // other in libjack's shared registry (clients then fail to open at
    // random), and it admits only eight at all: private servers take turns.
    const auto deadline = Clock::now() + options_.busyTimeout;
    if (!TakeMachineLock(deadline)) {
        error_ = "another private JACK server kept running";
        return false;
    }
    for (;;) {
        error_.clear();
        // Real-time needs root and a container that grants rtprio; fall back.
        if (geteuid() == 0 && Launch(true)) return true;
        std::string realtimeError = error_;
        if (Launch(false)) return true;
        if (!realtimeError.empty()) error_ = realtimeError + "\n" + error_;
        if (error_.find("Too many servers") == std::string::npos || Clock::now() > deadline) {
            ReleaseMachineLock();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool PrivateJackServer::Launch(bool realtime) {
    std::string jackd = FindProgram("jackd");
    if (jackd.empty()) {
        error_ = "jackd not found on PATH";
        return false;
    }
    std::vector<std::string> args{jackd,         "--name",
                                  options_.name, realtime ? "--realtime" : "--no-realtime",
                                  "--sync",
                                  "-d",          "dummy",
                                  "-r",          std::to_string(options_.rate),
                                  "-p",          std::to_string(options_.period),
                                  "-C",          "0",
                                  "-P",          "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        if (log >= 0) close(log);
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        // No server outlives a test binary that crashed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (log >= 0) close(log);
    pid_ = pid;
    realtime_ = realtime;
    if (WaitUntilAnswering()) return true;

    error_ = std::string("jackd ") + (realtime ? "--realtime" : "--no-realtime") +
             " did not answer:\n" + LogText();
    Reap(SIGKILL);
    RemoveStaleFiles();
    return false;
}

bool PrivateJackServer::WaitUntilAnswering() {
    std::string lsp = FindProgram("jack_lsp");
    auto deadline = Clock::now() + options_.startTimeout;
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (!lsp.empty() && ServerAnswers(lsp, options_.name)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void PrivateJackServer::Reap(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    auto deadline = Clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

void PrivateJackServer::Stop() {
    if (!Running()) return;
    Reap(SIGTERM);
    RemoveStaleFiles();
    ReleaseMachineLock();
}

void PrivateJackServer::Kill() {
    if (!Running()) return;
    Reap(SIGKILL);
    RemoveStaleFiles();
    ReleaseMachineLock();
}

bool PrivateJackServer::TakeMachineLock(std::chrono::steady_clock::time_point deadline) {
    if (lockFd_ >= 0) return true;
    lockFd_ = open(JackServerLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd_ < 0) return true;  // no lock to be had; try without
    while (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (Clock::now() > deadline) {
            close(lockFd_);
            lockFd_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void PrivateJackServer::ReleaseMachineLock() {
    if (lockFd_ < 0) return;
    close(lockFd_);  // drops the flock
    lockFd_ = -1;
}

std::string JackServerLockPath() {
    return TempDir() + "/tamrisk-private-jackd.lock";
}

void PrivateJackServer::RemoveStaleFiles() const {
    RemoveJackServerFiles(options_.name);
}

std::string PrivateJackServer::LogText() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tamrisk::testing
