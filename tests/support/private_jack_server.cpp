/*
 * Maps a test's options onto the jackd launcher and keeps the pid of the server it started. That
 * pid is the whole running state: Start sets it, End resets it to -1, and Stop, Kill and the
 * destructor all go through End.
 */
#include "tests/support/private_jack_server.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/private_jackd/private_jackd.h"

namespace tamrisk::testing {
namespace {

std::string TempDir() {
    // An empty TMPDIR counts as unset.
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace

PrivateJackServer::PrivateJackServer(JackServerOptions options) : options_(std::move(options)) {
    // The name must be settled first, since the log path is made from it.
    if (options_.name.empty()) options_.name = jackd::UniqueServerName("tamrisk-test");
    logPath_ = TempDir() + "/tamrisk-jackd-" + options_.name + ".log";
}

PrivateJackServer::~PrivateJackServer() {
    Stop();
    unlink(logPath_.c_str());
}

bool PrivateJackServer::Start() {
    if (Running()) return true;
    // Set before the launch and for the whole process; they stay set after Stop, and a later
    // server's Start overwrites them.
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", options_.name.c_str(), 1);
    // The programs this test starts join under names of this run's own:
    // libjack names a client's socket after the client alone.
    setenv("TAMRISK_CLIENT_NAME", ("tamrisk-flash-" + options_.name).c_str(), 1);
    jackd::LaunchOptions launch;
    launch.name = options_.name;
    launch.period = options_.period;
    launch.rate = options_.rate;
    launch.sync = options_.sync;
    launch.logPath = logPath_;
    launch.dieWithLauncher = true;  // no server outlives a crashed test
    launch.startTimeout = options_.startTimeout;
    launch.slotTimeout = options_.busyTimeout;
    jackd::Server server;
    // A failed launch leaves pid_ as it was, so Running() stays false and Start may be called
    // again.
    if (!jackd::Launch(launch, server, error_)) return false;
    error_.clear();
    pid_ = server.pid;
    realtime_ = server.realtime;
    return true;
}

void PrivateJackServer::End(int signal) {
    // Makes a second ending harmless, such as the destructor's Stop after Kill.
    if (!Running()) return;
    jackd::Server server{pid_, realtime_};
    jackd::End(server, options_.name, signal, true);
    pid_ = -1;
}

void PrivateJackServer::Stop() {
    End(SIGTERM);
}

void PrivateJackServer::Kill() {
    End(SIGKILL);
}

}  // namespace tamrisk::testing
