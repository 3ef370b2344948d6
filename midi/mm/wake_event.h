// Wakes a thread that sleeps in poll(): an eventfd. Signal() is one write(2)
// to a non-blocking descriptor, so it may be called from a real-time
// callback: it neither allocates nor takes a user-space lock, and it cannot
// block (a saturated counter only fails with EAGAIN, and then the sleeper is
// awake anyway).
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tamrisk::mm {

class WakeEvent {
public:
    WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WakeEvent() {
        if (fd_ >= 0) close(fd_);
    }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool Valid() const { return fd_ >= 0; }
    // For poll(): readable once signalled.
    int Fd() const { return fd_; }
    void Signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
    }
    // Takes back every signal so far.
    void Clear() const {
        std::uint64_t counter = 0;
        [[maybe_unused]] ssize_t n = read(fd_, &counter, sizeof counter);
    }

private:
    int fd_;
};

}  // namespace tamrisk::mm
