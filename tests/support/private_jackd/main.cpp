// tamrisk-private-jackd: starts and stops private JACK servers for the
// scripts (scripts/private-jackd.sh wraps it); the test fixture links the
// same launcher.
//
//   tamrisk-private-jackd start [-a] [-p PERIOD] [-r RATE] NAME
//   tamrisk-private-jackd stop NAME
//   tamrisk-private-jackd name [PREFIX]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/private_jackd/private_jackd.h"

namespace {

// An empty TMPDIR counts as unset. Start and stop run as separate processes and meet through the
// files kept here, so both must see the same TMPDIR, or stop finds no pid file.
std::string StateDir() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}
std::string PidFile(const std::string& name) {
    return StateDir() + "/tamrisk-jackd-" + name + ".pid";
}
std::string LogFile(const std::string& name) {
    return StateDir() + "/tamrisk-jackd-" + name + ".log";
}

int Usage() {
    std::fprintf(stderr,
                 "usage: tamrisk-private-jackd start [-a] [-p PERIOD] [-r RATE] NAME\n"
                 "       tamrisk-private-jackd stop NAME\n"
                 "       tamrisk-private-jackd name [PREFIX]\n");
    return 2;
}

// Takes decimal numbers from 1 to 1000000 and leaves value untouched on failure. The check on end
// refuses "12x" and an empty text; strtoul turns "-1" into its largest value, which the upper
// bound then refuses.
bool ParseUnsigned(const char* text, unsigned& value) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v == 0 || v > 1000000) return false;
    value = static_cast<unsigned>(v);
    return true;
}

int Start(const std::vector<std::string>& args) {
    tamrisk::jackd::LaunchOptions options;
    std::size_t i = 0;
    // With "-p 128 demo", i = 0 matches -p and reads args[1]; the inner ++i and the loop's own
    // step move i to 2, the name.
    for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
        if (args[i] == "-a") {
            options.sync = false;
        } else if ((args[i] == "-p" || args[i] == "-r") && i + 1 < args.size()) {
            unsigned& target = args[i] == "-p" ? options.period : options.rate;
            if (!ParseUnsigned(args[i + 1].c_str(), target)) return Usage();
            ++i;
        } else {
            return Usage();
        }
    }
    // Exactly one argument must be left. This also keeps args[i] below in range when the options
    // used up the list.
    if (i + 1 != args.size()) return Usage();
    options.name = args[i];
    options.logPath = LogFile(options.name);
    // The wait is in seconds. A text that ParseUnsigned refuses, 0 included, keeps the default of
    // LaunchOptions.
    if (const char* wait = std::getenv("PRIVATE_JACKD_WAIT")) {
        unsigned seconds = 0;
        if (ParseUnsigned(wait, seconds)) options.slotTimeout = std::chrono::seconds(seconds);
    }
    tamrisk::jackd::Server server;
    std::string error;
    if (!tamrisk::jackd::Launch(options, server, error)) {
        std::fprintf(stderr, "private-jackd: %s\n", error.c_str());
        unlink(options.logPath.c_str());
        return 1;
    }
    std::ofstream(PidFile(options.name)) << server.pid << "\n";
    return 0;
}

int Stop(const std::string& name) {
    tamrisk::jackd::Server server;
    // A missing file leaves the pid at -1 and a file without a number sets it to 0; End returns at
    // once for both. The server was started by an earlier process, so it is passed as no child of
    // this one.
    std::ifstream(PidFile(name)) >> server.pid;
    tamrisk::jackd::End(server, name, SIGTERM, false);
    unlink(PidFile(name).c_str());
    unlink(LogFile(name).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "start") return Start(args);
    if (command == "stop" && args.size() == 1) return Stop(args[0]);
    if (command == "name" && args.size() <= 1) {
        std::printf("%s\n",
                    tamrisk::jackd::UniqueServerName(args.empty() ? "tamrisk" : args[0]).c_str());
        return 0;
    }
    return Usage();
}
