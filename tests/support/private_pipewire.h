// A PipeWire of the test's own: headless, without D-Bus or a session
// manager, clocked by its dummy driver, with runtime, home, configuration
// and state folders of its own in a scratch folder, so it never meets the
// user's PipeWire. Its JACK interface is reached through pw-jack.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tamrisk::testing {

struct PipeWireOptions {
    unsigned quantum = 256;  // the graph's frames per cycle
    unsigned rate = 48000;
    std::chrono::milliseconds startTimeout{10000};
};

class PrivatePipeWire {
public:
    explicit PrivatePipeWire(PipeWireOptions options = {});
    ~PrivatePipeWire();  // stops it and removes its folders
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    // False when pw-jack or pipewire is not installed.
    static bool Available();

    // Starts pipewire and returns once its socket takes connections; points
    // this process (and so the children it starts) at it. False with the
    // reason and pipewire's output in Error().
    bool Start();
    // SIGTERM, then SIGKILL after a bound; removes the scratch folder.
    void Stop();
    // Ends it as a crash would and keeps its folders: Start() then starts
    // it again where its clients look for it.
    void Kill();

    bool Running() const { return pid_ > 0; }
    unsigned Quantum() const { return options_.quantum; }
    const std::string& Error() const { return error_; }
    // The start of a command line that runs a JACK program on it at its
    // quantum: pw-jack -p QUANTUM.
    std::vector<std::string> PwJack() const;

private:
    void End(int signal);
    bool WriteConfig() const;
    bool Answers() const;
    std::string LogText() const;

    PipeWireOptions options_;
    std::string dir_;  // the scratch folder
    std::string error_;
    pid_t pid_ = -1;
};

}  // namespace tamrisk::testing
