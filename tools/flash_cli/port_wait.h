// Waits for ports to appear: each announcement of the MIDI service (a port
// came or went, a server came back) asks again whether they are there.
#pragma once

#include <functional>

namespace tamrisk::cli {

class EventLoop;

class PortWait {
public:
    enum class Result { Found, TimedOut, Interrupted };
    // True once the ports are there.
    using Check = std::function<bool()>;

    // Returns Found at once when `check` already holds; `seconds` < 0 waits
    // for ever.
    Result Run(const Check& check, int seconds);
    // Ends a wait at once (an interrupt); a later Run returns at once too.
    void Interrupt();

private:
    EventLoop* loop_ = nullptr;
    bool interrupted_ = false;
};

}  // namespace tamrisk::cli
