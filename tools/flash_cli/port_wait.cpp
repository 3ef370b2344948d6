#include "tools/flash_cli/port_wait.h"

#include "midi/mm/mm_api.h"
#include "tools/flash_cli/host_events.h"

namespace tamrisk::cli {

PortWait::Result PortWait::Run(const Check& check, int seconds) {
    if (interrupted_) return Result::Interrupted;
    if (check()) return Result::Found;

    EventLoop loop;
    Result result = Result::Found;
    PortAnnouncements announcements([&] {
        if (loop.Running() && check()) loop.Quit();
    });
    SingleShotTimer deadline([&] {
        result = Result::TimedOut;
        loop.Quit();
    });
    mm::midiWatchPorts(announcements.Window());
    // A port that came between the first look and the watch is announced to
    // nobody: look once more with the watch in place.
    if (!check()) {
        if (seconds >= 0) deadline.Start(seconds * 1000);
        loop_ = &loop;
        loop.Run();
        loop_ = nullptr;
        if (interrupted_) result = Result::Interrupted;
    }
    mm::midiWatchPorts(nullptr);
    return result;
}

void PortWait::Interrupt() {
    interrupted_ = true;
    if (loop_ != nullptr) loop_->Quit();
}

}  // namespace tamrisk::cli
