// A JACK server of the test's own, on the dummy backend, so JACK tests need
// no sound hardware and never meet a server someone else runs. Each has a
// name of its own, so test runs side by side and the user's own server do
// not meet either. Starting it points this process at it
// (JACK_DEFAULT_SERVER) and forbids libjack from starting servers on its own
// (JACK_NO_START_SERVER).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace tamrisk::testing {

struct JackServerOptions {
    std::string name;  // empty: a name of this server's own
    unsigned period = 256;
    unsigned rate = 48000;
    // false: jackd's asynchronous mode, where a late client's last MIDI
    // buffer is read again.
    bool sync = true;
    // A server answers within a second here; with every core busy and the
    // test sanitized it can take several.
    std::chrono::milliseconds startTimeout{15000};
    // libjack admits eight servers on a machine: how long to wait for one
    // of the others to end when all are taken.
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
    void End(int signal);

    JackServerOptions options_;
    std::string logPath_;
    std::string error_;
    pid_t pid_ = -1;
    bool realtime_ = false;
};

}  // namespace tamrisk::testing
