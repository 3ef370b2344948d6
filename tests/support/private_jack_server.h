// A JACK server of the test's own, on the dummy backend, so JACK tests need
// no sound hardware and never meet a server someone else runs. Starting it
// points this process at it (JACK_DEFAULT_SERVER) and forbids libjack from
// starting servers on its own (JACK_NO_START_SERVER).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace tamrisk::testing {

struct JackServerOptions {
    std::string name;  // empty: the name every private test server shares
    unsigned period = 256;
    unsigned rate = 48000;
    std::chrono::milliseconds startTimeout{5000};
    // How long to wait for the turn of this server: one private server runs
    // on the machine at a time (see Start).
    std::chrono::milliseconds busyTimeout{300000};
};

class PrivateJackServer {
public:
    explicit PrivateJackServer(JackServerOptions options = {});
    ~PrivateJackServer();  // stops the server
    PrivateJackServer(const PrivateJackServer&) = delete;
    PrivateJackServer& operator=(const PrivateJackServer&) = delete;

    // Starts jackd and returns once it answers clients; false (with the
    // reason and jackd's own output in Error()) when it does not.
    bool Start();
    // Ends the server the polite way; waits for it, then removes its files.
    void Stop();
    // Ends it the hard way, as a crash would, and removes what it leaves.
    void Kill();

    bool Running() const { return pid_ > 0; }
    const std::string& Name() const { return options_.name; }
    unsigned Period() const { return options_.period; }
    bool Realtime() const { return realtime_; }
    pid_t Pid() const { return pid_; }
    const std::string& Error() const { return error_; }

private:
    bool Launch(bool realtime);
    bool WaitUntilAnswering();
    void Reap(int signal);
    void RemoveStaleFiles() const;
    bool TakeMachineLock(std::chrono::steady_clock::time_point deadline);
    void ReleaseMachineLock();
    std::string LogText() const;

    JackServerOptions options_;
    std::string logPath_;
    std::string error_;
    pid_t pid_ = -1;
    int lockFd_ = -1;
    bool realtime_ = false;
};

// Removes the shared-memory and socket files a server of that name leaves
// behind when it is killed; a new server of the same name fails on them.
void RemoveJackServerFiles(const std::string& serverName);
// The file whose flock(2) a private server holds while it runs; the shell
// script takes the same one.
std::string JackServerLockPath();

// The same for servers of test processes that have died (a crashed test
// takes its server with it, but not the server's files).
void RemoveFilesOfDeadTestServers();

}  // namespace tamrisk::testing
