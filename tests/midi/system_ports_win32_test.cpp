// The port operations on the system's own MIDI services: the same source as
// on Linux, compiled against the system's header and linked with winmm.
// These hold with or without MIDI devices on the machine.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "midi/mm/mm_api.h"
#include "midi/mm/mm_util.h"
#include "midi/ports/download_ports.h"
#include "midi/ports/midi_port_list.h"
#include "midi/ports/notification_router.h"
#include "tests/support/trace_capture.h"

namespace tamrisk {
namespace {

using testing::TraceCapture;

// A message-only window, as the system's CALLBACK_WINDOW needs a real one.
class MessageOnlyWindow : public mm::NotificationWindow {
public:
    // "STATIC" is a class the system registers itself, so no class or window procedure has to be
    // set up. HWND_MESSAGE as the parent keeps the window off the screen. A failed creation leaves
    // the handle null.
    MessageOnlyWindow()
        : handle_(::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleA(nullptr), nullptr)) {}
    ~MessageOnlyWindow() override {
        if (handle_ != nullptr) ::DestroyWindow(handle_);
    }
    HWND WindowHandle() const override { return handle_; }

private:
    HWND handle_;
};

class NoReplies : public ReplyTarget {
public:
    void ProcessReply(const std::uint8_t*, std::uint32_t) override { ++replies; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void AbortDownload() override { ++aborts; }
    int replies = 0;
    int aborts = 0;
    std::vector<std::string> messages;
};

class SystemPortsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null window.
    void SetUp() override { ASSERT_NE(window_.WindowHandle(), nullptr); }

    // The order of these members matters: ports_ is given the window and a lambda that writes to
    // messages_, so both are built before it and destroyed after it.
    MessageOnlyWindow window_;
    std::vector<std::string> messages_;
    DownloadPorts ports_{window_, [this](const std::string& text) { messages_.push_back(text); }};
};

TEST_F(SystemPortsTest, ListsTheDevicesTheSystemCounts) {
    TraceCapture capture;
    const MidiPortList list = ListMidiPorts();
    EXPECT_EQ(list.inputNames.size(), ::midiInGetNumDevs());
    EXPECT_EQ(list.outputNames.size(), ::midiOutGetNumDevs());
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{});
}

TEST_F(SystemPortsTest, InputThatNamesNoDeviceIsRefusedWithTheSystemsText) {
    TraceCapture capture;
    // The expected text comes from the system, so the comparison holds in whatever language it
    // reports errors.
    const std::string text = MidiInErrorText(MMSYSERR_BADDEVICEID);
    EXPECT_FALSE(text.empty());
    try {
        // Device numbers run from 0 to the count less one, so the count itself is the first that
        // names no device. On a machine without inputs this is 0.
        ports_.OpenInputPort(static_cast<std::int32_t>(::midiInGetNumDevs()));
        ADD_FAILURE() << "opened";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), texts::kCouldNotOpenInput);
    }
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"midiInOpen: " + text});
    EXPECT_EQ(ports_.MidiIn(), nullptr);
    ports_.CloseInputPort();  // nothing open: nothing to do
}

TEST_F(SystemPortsTest, OutputThatNamesNoDeviceIsRefusedWithTheSystemsText) {
    TraceCapture capture;
    const std::string text = MidiOutErrorText(MMSYSERR_BADDEVICEID);
    EXPECT_FALSE(text.empty());
    try {
        // The count is used instead of -1, because winmm reads -1 as MIDI_MAPPER for an output,
        // which may open.
        ports_.OpenOutputPort(static_cast<std::int32_t>(::midiOutGetNumDevs()));
        ADD_FAILURE() << "opened";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), texts::kCouldNotOpenOutput);
    }
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"MidiOutOpen: " + text});
    EXPECT_EQ(ports_.MidiOut(), nullptr);
    // The failure reaches the caller as an exception; the message callback given to ports_ stays
    // out of it.
    EXPECT_TRUE(messages_.empty());
}

// The routing reads the system's message numbers: its own, other windows'
// messages go on to the default procedure.
TEST_F(SystemPortsTest, RouterTakesTheSystemsMidiMessagesAndNothingElse) {
    NoReplies target;
    NotificationRouter router(ports_, target);
    TraceCapture capture;
    EXPECT_TRUE(router.WndProc(MM_MIM_OPEN, 0, 0));
    EXPECT_TRUE(router.WndProc(MM_MOM_DONE, 0, 0));
    // The packed message is traced from its low byte up: 0x00403C90 becomes 90 3C 40 00.
    EXPECT_TRUE(router.WndProc(MM_MIM_DATA, 0, 0x00403C90));
    // MM_MCISIGNAL is numbered just above the MIDI output messages, so a range test drawn too wide
    // would take it.
    EXPECT_FALSE(router.WndProc(MM_MCISIGNAL, 0, 0));
    EXPECT_FALSE(router.WndProc(WM_TIMER, 0, 0));
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"MM_MIM_OPEN", "MM_MOM_DONE", "MM_MIM_DATA: 90 3C 40 00"}));
    // A short message is traced but does not count as a reply; the target stays untouched.
    EXPECT_EQ(target.replies, 0);
}

}  // namespace
}  // namespace tamrisk
