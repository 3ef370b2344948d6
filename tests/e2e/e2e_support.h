// Runs the shipped programs against a private JACK server: the simulated
// device and the command-line flasher as child processes, with their output
// in files of a scratch folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/firmware_builder.h"

namespace tamrisk::e2e {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Bounds of waits for a condition, which return as soon as it holds. They
// are generous: a sanitized build on a machine with every core busy, or in
// the guest's emulated processor, runs many times slower than a plain one.
inline constexpr std::chrono::milliseconds kReadyBound = 30s;  // started and ready
inline constexpr std::chrono::milliseconds kExitBound = 20s;   // told to stop, and gone

// A started program; killed on destruction if still running.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::filesystem::path& out,
          const std::filesystem::path& err);
    // On a terminal of its own (a pseudo-terminal that is its controlling
    // terminal): standard input, output and error all go to it.
    struct OnTerminal {};
    Child(const std::vector<std::string>& argv, OnTerminal);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The exit status, or -1 when it had to be killed after `timeout`; -2
    // when it was ended by a signal.
    int Wait(std::chrono::milliseconds timeout);
    // Like Wait, but a slow machine may take longer: gives up (-1) only once
    // `output`, a file the program writes as it goes, has not grown for
    // `stall`, or after `limit`.
    int WaitWhileGrowing(const std::filesystem::path& output, std::chrono::milliseconds stall,
                         std::chrono::milliseconds limit);
    // Seconds from the start to the exit seen by Wait.
    double Seconds() const { return seconds_; }
    void Signal(int signal);

    // On a terminal: types `text` as a user would (a Ctrl-C is "\x03").
    void Type(const std::string& text);
    // Waits until the terminal has shown `text`, or time is up.
    bool WaitForTerminalText(const std::string& text, std::chrono::milliseconds timeout);
    // All the terminal has shown so far.
    const std::string& TerminalText();

private:
    int WaitWhile(const std::function<bool()>& keepWaiting);
    void ReadTerminal(std::chrono::milliseconds timeout);

    int terminal_ = -1;  // our end of the pseudo-terminal
    std::string shown_;
    pid_t pid_ = -1;
    int status_ = -3;
    std::chrono::steady_clock::time_point started_;
    double seconds_ = 0;
};

Bytes ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);
std::vector<std::string> ReadLines(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// A processor firmware file of `size` bytes, its payload from `seed`.
Bytes MakeFirmware(std::size_t size, std::uint8_t initCommand, std::uint8_t circuitType,
                   unsigned seed);
using testing::ExpectedImage;

// A loaded machine can hold a reply past the 3 s time-out: the flasher then
// rightly sends the same frame again, and after a late cycle the JACK output
// may hand its last frame over once more. Its trace (--trace) shows each
// frame handed over, each of those again too; the device must have heard
// exactly those, and they are the frames it should have heard once their
// repeats are taken out.
std::size_t FramesSent(const std::filesystem::path& trace);
std::vector<std::string> WithoutRepeats(std::vector<std::string> frames);

// Waits until `path` holds `text` (a device's "ready" line) or time is up.
bool WaitForText(const std::filesystem::path& path, const std::string& text,
                 std::chrono::milliseconds timeout);
// Waits until `path` holds at least `lines` lines.
bool WaitForLines(const std::filesystem::path& path, std::size_t lines,
                  std::chrono::milliseconds timeout);
// Seconds from when `path` was first seen with `first` lines to when it was
// first seen with `second` (-1: not within `timeout`). A watcher that was
// kept waiting sees the first line late, so the gap can only come out
// shorter than it was, never longer.
double SecondsBetweenLines(const std::filesystem::path& path, std::size_t first, std::size_t second,
                           std::chrono::milliseconds timeout);

// A client name of this run's own for `base`: libjack names a client's
// socket after the client alone, so another run opening the same name on
// its own server at the same moment would take it.
std::string RunName(const std::string& base);

// tamrisk-devsim as JACK client RunName(name) on `server`, with ports midi_in and
// midi_out; its image and output go to `dir` as NAME.img, NAME.dev.out (its
// JSON lines, see json_events.h) and NAME.dev.err. Wait for its "ready"
// event in NAME.dev.out before using it.
std::unique_ptr<Child> StartJackDevice(const std::string& server, const std::filesystem::path& dir,
                                       const std::string& name,
                                       const std::vector<std::string>& options);

// Where the built programs are (set by the build).
std::string DevsimProgram();
std::string FlashCliProgram();

}  // namespace tamrisk::e2e
