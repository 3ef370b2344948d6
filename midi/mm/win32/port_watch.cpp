// The one window that hears of device changes, from a look at the system's
// device lists every second.
#include <chrono>
#include <memory>
#include <mutex>

#include "midi/mm/mm_api.h"
#include "midi/mm/win32/device_list_watch.h"

namespace tamrisk::mm {
namespace {

constexpr std::chrono::milliseconds kLookPeriod{1000};

std::mutex gWatchMutex;  // one midiWatchPorts at a time
std::unique_ptr<DeviceListWatch> gWatch;

}  // namespace

void midiWatchPorts(NotificationWindow* window) {
    std::lock_guard lock(gWatchMutex);
    gWatch.reset();  // returns once the old window can hear nothing more
    if (window == nullptr) return;
    const HWND handle = window->WindowHandle();
    gWatch = std::make_unique<DeviceListWatch>(
        &TakeDeviceLists, kLookPeriod, [handle] { ::PostMessageA(handle, MM_PORTSCHANGED, 0, 0); });
}

}  // namespace tamrisk::mm
