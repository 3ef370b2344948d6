// The host's event loop as the flasher uses it: Qt's on Linux, the system's
// message loop on Windows. Each piece runs its calls on the loop of the
// thread that made it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace tamrisk::mm {
class NotificationWindow;
}

namespace tamrisk::cli {

// Whatever the program needs before the loop can run (Qt's application
// object); one for the program's lifetime, made first.
class HostApplication {
public:
    HostApplication(int& argc, char** argv);
    ~HostApplication();
    HostApplication(const HostApplication&) = delete;
    HostApplication& operator=(const HostApplication&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A nested loop: Run returns once Quit is called (from one of its events).
class EventLoop {
public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    void Run();
    void Quit();
    bool Running() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class SingleShotTimer {
public:
    explicit SingleShotTimer(std::function<void()> fired);
    ~SingleShotTimer();
    SingleShotTimer(const SingleShotTimer&) = delete;
    SingleShotTimer& operator=(const SingleShotTimer&) = delete;

    // Starts anew when already running.
    void Start(int milliseconds);
    void Stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The window the MIDI layer announces port changes to (midiWatchPorts).
class PortAnnouncements {
public:
    explicit PortAnnouncements(std::function<void()> changed);
    ~PortAnnouncements();
    PortAnnouncements(const PortAnnouncements&) = delete;
    PortAnnouncements& operator=(const PortAnnouncements&) = delete;

    mm::NotificationWindow* Window();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What arrives on a descriptor (standard input), handed over on the loop in
// chunks; a chunk of no bytes is the end of input.
class InputChunks {
public:
    using Got = std::function<void(const char* bytes, std::size_t count)>;
    InputChunks(int fd, Got got);
    ~InputChunks();
    InputChunks(const InputChunks&) = delete;
    InputChunks& operator=(const InputChunks&) = delete;

    void SetEnabled(bool enabled);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Ctrl-C, SIGTERM, SIGHUP, a console closed: `told` runs on the loop.
class Interrupts {
public:
    explicit Interrupts(std::function<void()> told);
    ~Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamrisk::cli
