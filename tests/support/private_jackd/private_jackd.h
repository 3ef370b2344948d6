// Private JACK servers on the dummy backend, for tests, demos and benchmarks:
// one launcher for the test fixture and for scripts/private-jackd.sh. Each
// server gets a name of its own, so any number of them run beside each
// other and beside a server the user runs (jackd, jackdbus or PipeWire's);
// ending one removes exactly what that server left and nothing else.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace tamrisk::jackd {

struct LaunchOptions {
    std::string name;  // see UniqueServerName
    unsigned period = 256;
    unsigned rate = 48000;
    // In jackd's default asynchronous mode a client that misses a cycle has
    // its last MIDI buffer read again: a frame arrives twice.
    bool sync = true;
    std::string logPath;  // jackd's output
    // The server ends with the thread that launched it (a crashed test
    // takes its server along); otherwise it runs in a session of its own.
    bool dieWithLauncher = false;
    std::chrono::milliseconds startTimeout{5000};
    // libjack admits eight servers on a machine; how long to wait for a slot.
    std::chrono::milliseconds slotTimeout{300000};
};

struct Server {
    pid_t pid = -1;
    bool realtime = false;
};

// prefix-PID-RANDOM: unique on the machine for the life of this process.
std::string UniqueServerName(const std::string& prefix);

// Starts jackd (real-time when root, else or when refused without) and
// returns once it answers clients. On failure the reason and jackd's output
// are in error, and nothing of the attempt is left.
bool Launch(const LaunchOptions& options, Server& server, std::string& error);

// True when a client reaches the server `name`.
bool Answers(const std::string& name);

// Sends signal (SIGTERM: the polite way; SIGKILL: as a crash would), waits
// for the process (SIGKILL after a bound), then removes what it left.
// `child`: the process is this one's child and is reaped here.
void End(Server& server, const std::string& name, int signal, bool child);

// Removes the files and registry entries of the server `name` that ran as
// `pid`, which must have ended: its sockets and semaphores, its segments and
// its registry slot.
void RemoveLeftovers(pid_t pid, const std::string& name);

// True when `pid` is a jackd running as server `name` (guards against a
// reused process id before a signal is sent).
bool IsServerProcess(pid_t pid, const std::string& name);

}  // namespace tamrisk::jackd
