// The one window that hears of port changes, fed by every backend.
#include <mutex>
#include <utility>
#include <vector>

#include "midi/mm/device_table.h"
#include "midi/mm/midi_backend.h"
#include "midi/mm/mm_api.h"

namespace tamrisk::mm {
namespace {

struct Watch {
    std::mutex callMutex;  // the window, as backends' threads read it
    NotificationWindow* window = nullptr;
    std::mutex setupMutex;  // one midiWatchPorts at a time
    std::vector<std::shared_ptr<Backend>> watched;
};

Watch& TheWatch() {
    static Watch watch;
    return watch;
}

void PostChange() {
    Watch& w = TheWatch();
    std::lock_guard lock(w.callMutex);
    if (w.window != nullptr) w.window->PostNotification(MM_PORTSCHANGED, 0, 0);
}

// With setupMutex held.
void Unwatch(Watch& w) {
    {
        std::lock_guard lock(w.callMutex);
        w.window = nullptr;
    }
    // Stopped without callMutex held: a backend waits for a running call,
    // which may be waiting for that lock.
    for (const auto& backend : std::exchange(w.watched, {})) backend->WatchPorts({});
}

// With setupMutex held.
void WatchBackends(Watch& w, NotificationWindow* window) {
    {
        std::lock_guard lock(w.callMutex);
        w.window = window;
    }
    w.watched = Backends();
    for (const auto& backend : w.watched) {
        if (backend) backend->WatchPorts(&PostChange);
    }
}

}  // namespace

void midiWatchPorts(NotificationWindow* window) {
    Watch& w = TheWatch();
    std::lock_guard setup(w.setupMutex);
    Unwatch(w);
    if (window != nullptr) WatchBackends(w, window);
}

namespace detail {

void BackendsChanged() {
    Watch& w = TheWatch();
    std::lock_guard setup(w.setupMutex);
    NotificationWindow* window = nullptr;
    {
        std::lock_guard lock(w.callMutex);
        window = w.window;
    }
    if (window == nullptr) return;
    Unwatch(w);
    WatchBackends(w, window);
    PostChange();  // other services, other ports
}

}  // namespace detail
}  // namespace tamrisk::mm
