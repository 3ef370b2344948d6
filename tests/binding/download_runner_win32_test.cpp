// The runner on a Windows message loop: the retry timer, the ticks handed to
// the protocol, the notifications through the message-only window, and a
// setup failure that leaves nothing shown or open. No MIDI device needed.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "binding/headless_view.h"
#include "binding/win32/download_runner.h"
#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "tests/engine/engine_test_support.h"

namespace tamrisk {
namespace {

using testing::MakeFirmware;
using testing::ScratchDir;
using testing::TraceCapture;

void DispatchOne(MSG& message) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
}

// Runs the thread's messages until `done` holds; false at the bound.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG message{};
        if (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchOne(message);
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
    }
    return true;
}

// Runs what is queued now, and no more.
void PumpQueued() {
    MSG message{};
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchOne(message);
}

class Win32RunnerTest : public ::testing::Test {
protected:
    HeadlessView view_;
    DownloadRunner runner_{view_};
};

// With no download running, the first tick reaches the protocol, which
// switches the timer off: WM_TIMER went through the window to the protocol.
TEST_F(Win32RunnerTest, TimerTicksReachTheProtocol) {
    runner_.SetRetryPeriodForTesting(20);
    runner_.TimerOnForTesting();
    EXPECT_TRUE(runner_.TimerActive());
    EXPECT_TRUE(PumpUntil([&] { return !runner_.TimerActive(); }));
}

TEST_F(Win32RunnerTest, TickOvertakenByARestartOfThePeriodIsDropped) {
    runner_.TimerOnForTesting();
    runner_.TickForTesting();
    runner_.TimerOffForTesting();
    runner_.TimerOnForTesting();
    PumpQueued();
    EXPECT_TRUE(runner_.TimerActive());
    runner_.TimerOffForTesting();
    EXPECT_FALSE(runner_.TimerActive());
}

// A restart of the period (a reply) leaves the system's timer set: the tick
// still comes a whole period after the last restart, not after the first
// start.
TEST_F(Win32RunnerTest, RestartedPeriodEndsAWholePeriodAfterTheRestart) {
    using Clock = std::chrono::steady_clock;
    constexpr int kPeriodMs = 400;
    runner_.SetRetryPeriodForTesting(kPeriodMs);
    runner_.TimerOnForTesting();
    const auto halfway = Clock::now() + std::chrono::milliseconds(kPeriodMs / 2);
    EXPECT_TRUE(PumpUntil([&] { return Clock::now() >= halfway; }));
    runner_.TimerOffForTesting();
    runner_.TimerOnForTesting();
    const auto restarted = Clock::now();
    // With no download running, the tick switches the timer off.
    EXPECT_TRUE(PumpUntil([&] { return !runner_.TimerActive(); }));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
    // The system's clock steps by about 16 ms.
    EXPECT_GE(waited.count(), kPeriodMs - 32);
}

TEST_F(Win32RunnerTest, PortNotificationsArriveAsWindowMessages) {
    TraceCapture capture;
    ASSERT_TRUE(::PostMessageA(runner_.WindowHandle(), MM_MIM_OPEN, 0, 0));
    ASSERT_TRUE(::PostMessageA(runner_.WindowHandle(), WM_APP + 40, 0, 0));
    ASSERT_TRUE(::PostMessageA(runner_.WindowHandle(), MM_MIM_DATA, 0, 0x00403C90));
    EXPECT_TRUE(PumpUntil([&] { return capture.Lines().size() >= 2; }));
    PumpQueued();
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"MM_MIM_OPEN", "MM_MIM_DATA: 90 3C 40 00"}));
}

TEST_F(Win32RunnerTest, PortThatCannotOpenLeavesNothingShownOrOpen) {
    ScratchDir dir;
    const std::string file = dir.Write("x.vtf", MakeFirmware(100));
    const auto noInput = static_cast<std::int32_t>(::midiInGetNumDevs());
    try {
        runner_.StartDownload(noInput, 0, file);
        ADD_FAILURE() << "started";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), texts::kCouldNotOpenInput);
    }
    EXPECT_EQ(view_.showings, 0);
    EXPECT_FALSE(runner_.Showing());
    EXPECT_FALSE(runner_.TimerActive());
    EXPECT_EQ(runner_.Ports().MidiIn(), nullptr);
    EXPECT_EQ(runner_.Ports().MidiOut(), nullptr);
    EXPECT_FALSE(runner_.Protocol().Open());
}

}  // namespace
}  // namespace tamrisk
