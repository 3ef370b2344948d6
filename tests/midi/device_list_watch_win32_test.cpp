// The look at the system's device lists that stands for port notifications
// on Windows: a change is told once, and the same lists never.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "midi/mm/mm_api.h"
#include "midi/mm/win32/device_list_watch.h"

namespace tamrisk::mm {
namespace {

using namespace std::chrono_literals;

// Waits until `done` holds; false at the bound.
template <typename Done>
bool WaitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(DeviceListWatch, AChangeIsToldOnceAndSameListsNever) {
    std::atomic<int> looks{0};
    std::atomic<int> changes{0};
    {
        DeviceListWatch watch(
            [&looks] {
                // A device joins the outputs at the fifth look and stays.
                DeviceLists lists{{"In A"}, {"Out A"}};
                if (looks.fetch_add(1) + 1 >= 5) lists.outputs.push_back("Out B");
                return lists;
            },
            5ms, [&changes] { changes.fetch_add(1); });
        EXPECT_TRUE(WaitUntil([&] { return changes.load() == 1; }));
        const int looksThen = looks.load();
        EXPECT_TRUE(WaitUntil([&] { return looks.load() >= looksThen + 5; }));
        EXPECT_EQ(changes.load(), 1);
    }
}

TEST(DeviceListWatch, TheSystemsListsHoldEveryDevice) {
    const DeviceLists lists = TakeDeviceLists();
    EXPECT_EQ(lists.inputs.size(), ::midiInGetNumDevs());
    EXPECT_EQ(lists.outputs.size(), ::midiOutGetNumDevs());
}

class MessageOnly : public NotificationWindow {
public:
    MessageOnly()
        : handle_(::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleA(nullptr), nullptr)) {}
    ~MessageOnly() override { ::DestroyWindow(handle_); }
    HWND WindowHandle() const override { return handle_; }

private:
    HWND handle_;
};

TEST(MidiWatchPorts, StartsAndStopsWithoutAChangeToTell) {
    MessageOnly window;
    ASSERT_NE(window.WindowHandle(), nullptr);
    midiWatchPorts(&window);
    midiWatchPorts(&window);  // again: the old watch ends first
    midiWatchPorts(nullptr);
    MSG message{};
    EXPECT_FALSE(::PeekMessageA(&message, window.WindowHandle(), MM_PORTSCHANGED, MM_PORTSCHANGED,
                                PM_REMOVE));
}

}  // namespace
}  // namespace tamrisk::mm
